#include "spill_folder.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#endif

namespace zema::lextool {

#if defined(_WIN32)

SpillFolder::~SpillFolder() = default;
bool SpillFolder::Open(std::string*) { return true; }

#else

namespace {

// Empties and removes the folder. A stream may make a file between the emptying and the removal, so
// it is tried a few times.
void RemoveFolder(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          (void)::unlink((path + "/" + entry->d_name).c_str());
      }
      ::closedir(dir);
    }
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return;
  }
}

// The signals that would end the process: one ignored when the tool started (a background job's
// SIGINT, nohup's SIGHUP) stays ignored.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, signal);
  }
  return set;
}

}  // namespace

SpillFolder::~SpillFolder() {
  if (!Path_.empty()) RemoveFolder(Path_);
}

bool SpillFolder::Open(std::string* error) {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/zema-lex.XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {
    *error = "cannot make a folder for spill files in " + name.substr(0, name.rfind('/')) + ": " +
             std::strerror(errno);
    return false;
  }
  Path_ = name;
  ::setenv("TMPDIR", Path_.c_str(), 1);
  // The signals are taken by one thread with sigwait, where removing files is safe; every other thread
  // inherits the mask that keeps them from being delivered elsewhere.
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([path = Path_, set] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    RemoveFolder(path);
    // The process ends by the signal itself, so its exit status says what stopped it.
    ::signal(signal, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
  }).detach();
  return true;
}

#endif

}  // namespace zema::lextool

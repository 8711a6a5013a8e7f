/*
 * Sends each log line to one of three places, chosen by OpenLog and kept in file-wide variables
 * that WriteLog reads without a lock. OpenLog therefore has to finish before a second thread can
 * log. ReopenLog changes which file stands behind the descriptor but not its number, so it can run
 * while other threads write. OwnWords uses none of that state and only reshapes text.
 */
#include "milter_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zema::milter {

namespace {

enum class Sink { Stderr, Syslog, File };
// Set once before the connection threads start; a reopen replaces the descriptor behind LogFd in one
// dup2, so writers never see it closed.
Sink Target = Sink::Stderr;
std::string LogPath;
int LogFd = -1;

int OpenAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
}

}  // namespace

bool OpenLog(bool foreground, const std::string& file, std::string& error) {
  if (!file.empty()) {
    LogFd = OpenAppend(file);
    if (LogFd < 0) {
      error = file + ": cannot open the log file: " + std::strerror(errno);
      return false;
    }
    LogPath = file;
    Target = Sink::File;
    return true;
  }
  Target = foreground ? Sink::Stderr : Sink::Syslog;
  // openlog may keep the pointer to the name instead of copying it, which a string literal, alive
  // for the whole process, allows.
  if (Target == Sink::Syslog) openlog("zema-milter", LOG_PID, LOG_MAIL);
  return true;
}

bool ReopenLog(std::string& error) {
  if (Target != Sink::File) return true;
  int fd = OpenAppend(LogPath);
  if (fd < 0 || ::dup2(fd, LogFd) < 0) {
    // The message takes errno before the close below can overwrite it.
    error = LogPath + ": cannot open the log file again: " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

void WriteLog(int priority, const std::string& line) {
  switch (Target) {
    case Sink::Syslog: return syslog(priority, "%s", line.c_str());
    case Sink::Stderr: {
      std::string text = "zema-milter: " + line + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);  // stderr is unbuffered: one write a line
      return;
    }
    case Sink::File: {
      char stamp[32] = "";
      std::time_t now = std::time(nullptr);
      std::tm local{};
      // localtime_r fills this call's own tm; the one localtime shares could be overwritten by
      // another connection thread.
      if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
      std::string text = std::string(stamp) + " zema-milter[" + std::to_string(::getpid()) + "]: " + line + "\n";
      (void)!::write(LogFd, text.data(), text.size());  // O_APPEND: one line, one write
      return;
    }
  }
}

// Example: "a\n\nb" with named set gives "zema-milter: a\nzema-milter: b\n". The empty line goes,
// and the last line gains the newline it lacked.
std::string OwnWords(std::string_view text, bool named) {
  std::string out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty()) out += (named ? "zema-milter: " : "") + std::string(line) + "\n";
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return out;
}

}  // namespace zema::milter

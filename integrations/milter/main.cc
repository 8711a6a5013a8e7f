// zema-milter: the mail gateway's front door to the plug-in.
#include <gmime/gmime.h>
#include <malloc.h>
#include <signal.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host_runtime.h"
#include "runtime/install_layout.h"
#include "milter_daemon.h"
#include "milter_settings.h"

int main(int argc, char** argv) {
  using namespace zema;
  // GLib's slice allocator keeps per-thread caches; with libmilter's thread per connection they pile
  // up (1 MB more every thousand messages in the load test). Plain malloc keeps the size flat. Read
  // once, at GLib's first allocation, so it must be set before any GMime call.
  ::setenv("G_SLICE", "always-malloc", 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::filesystem::path prefix = host::PrefixOf(host::ExecutableDir(), host::kInstallSbinDir);
  milter::InstallDefaults defaults{host::InstalledPluginPath(prefix).string(), host::InstalledRulesDir(prefix).string(),
                                   (prefix / host::kInstallSysconfDir / "zema" / "milter.conf").string()};
  std::string error;
  std::optional<milter::MilterSettings> settings = milter::LoadSettings(args, defaults, error);
  if (!settings) {
    std::fprintf(stderr, "zema-milter: %s\n%s", error.c_str(), milter::kUsage);
    return 2;
  }
  if (settings->Help) {
    std::fputs(milter::kUsage, stdout);
    return 0;
  }
  std::unique_ptr<host::HostRuntime> runtime = host::HostRuntime::Create(settings->Host, error);
  if (!runtime) {
    // Rule compile errors come as ready lines, worded by the host library for zema-scan; everything
    // else is one message.
    if (error.empty() || error.back() != '\n') error = "zema-milter: " + error + "\n";
    for (size_t at = 0; (at = error.find("zema-scan: ", at)) != std::string::npos; at += 13)
      if (at == 0 || error[at - 1] == '\n') error.replace(at, 11, "zema-milter: ");
    std::fputs(error.c_str(), stderr);
    return 2;
  }
  // libmilter starts a thread per MTA connection, and glibc gives new threads new malloc arenas (up
  // to eight per core), each keeping its freed memory: the resident size then creeps up over hours
  // of short connections. A few arenas keep it flat at no cost measured in the load test.
  if (!std::getenv("MALLOC_ARENA_MAX")) ::mallopt(M_ARENA_MAX, 4);
  ::signal(SIGPIPE, SIG_IGN);  // an MTA that hangs up is an error on that connection only
  g_mime_init();
  milter::MilterRun run = milter::RunMilter(*settings, *runtime);
  if (!run.Drained) std::_Exit(run.ExitStatus);  // threads still hold the runtime: no teardown
  runtime.reset();
  g_mime_shutdown();
  // libmilter's signal thread outlives smfi_main; the exit handlers would destroy its mutexes under
  // it. Everything of ours is torn down by now.
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();  // exit handlers, where it would run, are skipped
#endif
  std::_Exit(run.ExitStatus);
}

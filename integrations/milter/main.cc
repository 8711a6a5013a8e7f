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
#include <libmilter/mfapi.h>
#include <zema/version.h>

#include "message_filter.h"
#include "milter_daemon.h"
#include "milter_log.h"
#include "milter_privileges.h"
#include "milter_settings.h"
#include "milter_signals.h"

int main(int argc, char** argv) {
  using namespace zema;
  milter::BlockControlSignals();  // before any thread: the main thread takes them
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::filesystem::path prefix = host::PrefixOf(host::ExecutableDir(), host::kInstallSbinDir);
  milter::InstallDefaults defaults{host::InstalledPluginPath(prefix).string(), host::InstalledRulesDir(prefix).string(),
                                   (host::InstalledConfigDir(prefix) / "zema" / "milter.conf").string()};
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
  if (settings->Version) {
    unsigned major = 0, minor = 0, patch = 0;
    (void)smfi_version(&major, &minor, &patch);
    std::printf("zema-milter %s (libmilter %u.%u.%u, GMime %u.%u.%u)\n", ZEMA_VERSION_STRING, major, minor, patch,
                gmime_major_version, gmime_minor_version, gmime_micro_version);
    return 0;
  }
  milter::RunAs runAs;
  if (!milter::ResolveRunAs(settings->Process, runAs, error)) {
    std::fprintf(stderr, "zema-milter: %s\n", error.c_str());
    return 2;
  }
  // A daemon works in /, and a reload reads the rules again: their paths are taken whole now.
  for (std::string& path : settings->Host.RuleFiles) path = std::filesystem::absolute(path).string();
  if (!settings->Process.LogFile.empty())
    settings->Process.LogFile = std::filesystem::absolute(settings->Process.LogFile).string();
  std::shared_ptr<host::HostRuntime> runtime = host::HostRuntime::Create(settings->Host, error);
  if (!runtime) {
    // Rule compile errors come as ready lines; everything else is one message.
    if (error.empty() || error.back() != '\n') error += "\n";
    std::fputs(milter::OwnWords(error, true).c_str(), stderr);
    return 2;
  }
  // libmilter starts a thread per MTA connection, and glibc gives new threads new malloc arenas (up
  // to eight per core), each keeping its freed memory: the resident size then creeps up over hours
  // of short connections. A few arenas keep it flat at no cost measured in the load test.
  if (!std::getenv("MALLOC_ARENA_MAX")) ::mallopt(M_ARENA_MAX, 4);
  ::signal(SIGPIPE, SIG_IGN);  // an MTA that hangs up is an error on that connection only
  milter::InitMime();  // before libmilter's threads
  milter::MilterRun run = milter::RunMilter(*settings, runAs, runtime);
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

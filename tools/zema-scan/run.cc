#include "run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zema/support.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "file_scanner.h"
#include "host_runtime.h"
#include "install_layout.h"
#include "input_list.h"
#include "output_file.h"
#include "plugin_host.h"
#include "progress_bar.h"
#include "report_format.h"
#include "rule_set.h"
#include "yara_scanner.h"

namespace fs = std::filesystem;

namespace zema::scan {
using namespace zema::host;

namespace {

void PrintError(const std::string& message) { std::fprintf(stderr, "zema-scan: %s\n", message.c_str()); }

// The folder that holds the running executable; the installed layout is found from there.
fs::path ExecutableDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : self.parent_path();
}

bool ReadAll(int fd, std::vector<uint8_t>& bytes) {
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

bool ReadDocument(const InputFile& input, std::vector<uint8_t>& bytes, std::string& error) {
  int fd = input.IsStdin ? STDIN_FILENO : ::open(input.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !ReadAll(fd, bytes)) {
    error = input.Path + ": cannot read: " + std::strerror(errno);
    if (fd >= 0 && !input.IsStdin) ::close(fd);
    return false;
  }
  if (!input.IsStdin) ::close(fd);
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    error = input.Path + ": too large for the plug-in (2 GiB or more)";
    return false;
  }
  return true;
}

thread_local const char* CurrentFile = nullptr;

class Run {
 public:
  Run(const Options& options, const std::vector<InputFile>& inputs, const HostRuntime& runtime)
      : Options_(options), Inputs_(inputs), Runtime_(runtime),
        Progress_(inputs.size(), ::isatty(STDERR_FILENO) == 1) {}

  void Execute(size_t workers) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back([this] { Work(); });
    Work();
    for (std::thread& t : threads) t.join();
    Progress_.Finish();
    Totals_.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  void Trace(const char* line) {
    std::string text = "trace: ";
    if (CurrentFile) text += std::string(CurrentFile) + ": ";
    text += line;
    if (text.back() != '\n') text += '\n';
    Progress_.Print(stderr, text);
  }

  void Error(const std::string& message) {
    Progress_.Print(stderr, "zema-scan: " + message + "\n");
    std::lock_guard<std::mutex> hold(TotalsLock_);
    ++Totals_.Errors;
  }

  [[nodiscard]] RunTotals& Totals() { return Totals_; }

 private:
  void Work() {
    std::unique_ptr<FileScanner> worker = Runtime_.NewWorker();
    FileScanner& scanner = *worker;
    if (!scanner.Ready()) {
      Error("the plug-in could not create a session");
      Next_ = Inputs_.size();  // stop the other workers too
      return;
    }
    for (size_t i; (i = Next_++) < Inputs_.size();) {
      CurrentFile = Inputs_[i].Path.c_str();
      try {
        ScanOne(scanner, Inputs_[i]);
      } catch (const std::bad_alloc&) {  // the plug-in lets allocation failure through, as do we
        Error(Inputs_[i].Path + ": out of memory while processing");
      } catch (const std::exception& e) {
        Error(Inputs_[i].Path + ": " + e.what());
      }
      CurrentFile = nullptr;
      Progress_.Advance();
    }
    scanner.ReleaseSession();
    assert(scanner.HostReferences() == 0 && "the plug-in kept a reference to the host");
  }

  void ScanOne(FileScanner& scanner, const InputFile& input) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadDocument(input, bytes, error)) return Error(error);
    if (LooksBinary(bytes)) return Error(input.Path + ": binary file (a zero byte near the start), not scanned");
    const size_t size = bytes.size();
    FileOutcome outcome = scanner.Scan(std::move(bytes), input.Kind);
    if (!WriteOutput(input, outcome, error)) return Error(error);

    std::string lines;
    uint64_t found = 0;
    for (const BlockReport& report : outcome.Reports) {
      lines += Options_.Json ? JsonLine(input.Path, report) : HumanLine(input.Path, report);
      found += report.Action != BlockAction::TooLarge;
    }
    if (!lines.empty()) Progress_.Print(stdout, lines);
    std::lock_guard<std::mutex> hold(TotalsLock_);
    ++Totals_.Files;
    Totals_.Blocks += outcome.Blocks;
    Totals_.TooLarge += outcome.TooLarge;
    Totals_.Bytes += size;
    Totals_.Found += found;
  }

  bool WriteOutput(const InputFile& input, const FileOutcome& outcome, std::string& error) {
    if (!Options_.OutputDir.empty()) {
      fs::path target = fs::path(Options_.OutputDir) / input.OutputName;
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (ec) {
        error = target.parent_path().string() + ": cannot create the folder: " + ec.message();
        return false;
      }
      return WriteFileAtomically(target.string(), outcome.Filtered, NewFileMode(), error);
    }
    if (Options_.InPlace && outcome.Changed) {
      struct stat info;
      if (::stat(input.Path.c_str(), &info) != 0) {
        error = input.Path + ": cannot read its permissions: " + std::strerror(errno);
        return false;
      }
      return WriteFileAtomically(input.Path, outcome.Filtered, info.st_mode & 07777, error);
    }
    return true;
  }

  const Options& Options_;
  const std::vector<InputFile>& Inputs_;
  const HostRuntime& Runtime_;
  ProgressBar Progress_;
  std::atomic<size_t> Next_{0};
  std::mutex TotalsLock_;
  RunTotals Totals_;
};

void TraceToRun(void* user, const char*, const char* line) { static_cast<Run*>(user)->Trace(line); }

}  // namespace

int RunScan(const Options& options) {
  std::string error;
  std::vector<InputFile> inputs;
  if (!CollectInputs(options, inputs, error)) {
    PrintError(error);
    return 2;
  }
  HostConfig config;
  config.RuleFiles = options.RuleFiles;
  if (config.RuleFiles.empty())
    config.RuleFiles.push_back(InstalledRulesDir(PrefixOf(ExecutableDir(), kInstallBinDir)));
  config.PluginPath = options.PluginPath.empty()
                          ? InstalledPluginPath(PrefixOf(ExecutableDir(), kInstallBinDir)).string()
                          : options.PluginPath;
  config.Settings.RemoveScripts = options.RemoveScripts;
  config.Settings.ExemptMask = options.ExemptMask;
  config.Settings.Scan = !options.NoScan;
  config.Settings.TooLarge = options.TooLarge;
  std::unique_ptr<HostRuntime> runtime = HostRuntime::Create(config, error);
  if (!runtime) {
    // Rule compile errors come as ready lines; everything else is one message.
    if (!error.empty() && error.back() == '\n') std::fputs(error.c_str(), stderr);
    else PrintError(error);
    return 2;
  }

  RunTotals totals;
  {
    Run run(options, inputs, *runtime);
    auto setSink = reinterpret_cast<decltype(&zema_support_set_trace_sink)>(
        runtime->Library().Symbol("zema_support_set_trace_sink"));
    if (options.Trace && setSink) setSink(TraceToRun, &run);
    if (options.Trace && !setSink) PrintError("warning: the plug-in has no trace sink to connect; --trace shows nothing");

    unsigned jobs = options.Jobs ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    size_t workers = std::min<size_t>({jobs, std::max<size_t>(inputs.size(), 1), RuleSet::MaxConcurrentScans()});
    run.Execute(workers);
    if (options.Trace && setSink) setSink(nullptr, nullptr);
    totals = run.Totals();
  }
  const YaraScannerPlugin& scanner = runtime->Scanner();
  if (scanner.ContextFailures() + scanner.ScanFailures() > 0) {
    PrintError("the rule engine failed on " + std::to_string(scanner.ContextFailures() + scanner.ScanFailures()) +
               " blocks; they were not fully scanned");
    ++totals.Errors;
  }
  runtime.reset();
  std::fputs(SummaryLine(totals).c_str(), stderr);
  return totals.Errors ? 2 : totals.Found ? 1 : 0;
}

}  // namespace zema::scan

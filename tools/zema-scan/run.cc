#include "run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zema/support.h>
#include <zema/version.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "runtime/file_scanner.h"
#include "runtime/host_runtime.h"
#include "runtime/install_layout.h"
#include "in_place.h"
#include "input_list.h"
#include "output_file.h"
#include "scanner/plugin_host.h"
#include "progress_bar.h"
#include "runtime_start.h"
#include "report/report_format.h"
#include "scanner/rule_set.h"

namespace fs = std::filesystem;

namespace zema::scan {
using namespace zema::host;

namespace {

void PrintError(const std::string& message) { std::fprintf(stderr, "zema-scan: %s\n", message.c_str()); }

// Reads at most limit bytes; more sets tooLarge and stops reading, so a hostile input (standard input
// included) never costs more memory than the limit.
// The bytes are read straight into the vector, sized once from a regular file's size (one byte more,
// so that the read that finds the end needs no growing): copying each 64 KB chunk from a buffer on the
// stack and growing the vector as it came cost 3% of zema-scan -j 1's instructions on the pages of
// bench/scan/peers.sh (callgrind: 5.42 to 5.27 billion).
bool ReadAll(int fd, uint64_t limit, std::vector<uint8_t>& bytes, bool& tooLarge) {
  constexpr size_t kChunk = 65536;
  struct stat status{};
  size_t room = kChunk;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0)
    room = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(status.st_size), limit)) + 1;
  size_t have = bytes.size();
  for (;;) {
    if (bytes.size() == have) bytes.resize(have + static_cast<size_t>(std::min<uint64_t>(room, limit - have + 1)));
    room = std::max(kChunk, have);  // past the first read, the vector doubles
    ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || static_cast<uint64_t>(n) > limit - have) {
      bytes.resize(have);
      if (n < 0) return false;
      if (n > 0) tooLarge = true;
      return true;
    }
    have += static_cast<size_t>(n);
  }
}

bool ReadDocument(const InputFile& input, uint64_t limit, std::vector<uint8_t>& bytes, bool& tooLarge,
                  std::string& error) {
  int fd = input.IsStdin ? STDIN_FILENO : ::open(input.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !ReadAll(fd, limit, bytes, tooLarge)) {
    error = input.Path + ": cannot read: " + std::strerror(errno);
    if (fd >= 0 && !input.IsStdin) ::close(fd);
    return false;
  }
  if (!input.IsStdin) ::close(fd);
  return true;
}

thread_local const char* CurrentFile = nullptr;

// Where the report goes: report lines to standard output (standard error when the document itself
// goes there), messages to standard error, and all of it to the log file when there is one. Each
// file's lines are written in one piece, so workers never interleave within a file.
class Reporter {
 public:
  Reporter(const Options& options, size_t files, FILE* log)
      : Options_(options), Progress_(files, ::isatty(STDERR_FILENO) == 1), Log_(log),
        Out_(options.OutputDir == "-" ? stderr : stdout) {}

  void Lines(const std::string& lines) {
    if (lines.empty()) return;
    Progress_.Print(Out_, lines);
    ToLog(lines);
  }
  // Escaped as file names are: a message holds names, and a name must not forge a line.
  void Message(const std::string& message) {
    std::string line = "zema-scan: " + TextName(message) + "\n";
    Progress_.Print(stderr, line);
    ToLog(line);
  }
  // An error about one file (file empty: about the run), in every form the options ask for.
  void Error(const std::string& file, const std::string& message) {
    Message(message);
    // The cause without the file name the message starts with.
    std::string cause = !file.empty() && message.rfind(file + ": ", 0) == 0 ? message.substr(file.size() + 2) : message;
    std::string lines;
    if (Options_.Json) lines += ErrorJsonLine(file, cause);
    if (Options_.Verdicts && !file.empty()) lines += VerdictLine(file, "ERROR " + cause);
    if (!lines.empty()) {
      Progress_.Print(Out_, lines);
      ToLog(lines);
    }
  }
  void Summary(const std::string& line) {
    const std::string named = "zema-scan: " + line;
    std::fputs(named.c_str(), stderr);
    ToLog(named);
  }
  ProgressBar& Progress() { return Progress_; }

 private:
  void ToLog(const std::string& text) {
    if (!Log_) return;
    std::lock_guard<std::mutex> hold(LogLock_);
    std::fputs(text.c_str(), Log_);
    std::fflush(Log_);
  }

  const Options& Options_;
  ProgressBar Progress_;
  FILE* Log_;
  FILE* Out_;
  std::mutex LogLock_;
};

class Run {
 public:
  Run(const Options& options, const std::vector<InputFile>& inputs, const HostRuntime& runtime, Reporter& reporter)
      : Options_(options), Inputs_(inputs), Runtime_(runtime), Reporter_(reporter) {}

  void Execute(size_t workers) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back([this] { Work(); });
    Work();
    for (std::thread& t : threads) t.join();
    Reporter_.Progress().Finish();
    Totals_.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  void Trace(const char* line) {
    std::string text = "trace: ";
    if (CurrentFile) text += std::string(CurrentFile) + ": ";
    text += line;
    if (text.back() != '\n') text += '\n';
    Reporter_.Progress().Print(stderr, text);
  }

  void Error(const std::string& file, const std::string& message) {
    Reporter_.Error(file, message);
    std::lock_guard<std::mutex> hold(TotalsLock_);
    ++Totals_.Errors;
  }

  [[nodiscard]] RunTotals& Totals() { return Totals_; }

 private:
  void Work() {
    std::unique_ptr<FileScanner> worker = Runtime_.NewWorker();
    FileScanner& scanner = *worker;
    if (!scanner.Ready()) {
      Error("", "the plug-in could not create a session");
      Next_ = Inputs_.size();  // stop the other workers too
      return;
    }
    for (size_t i; (i = Next_++) < Inputs_.size();) {
      const std::string& path = Inputs_[i].Path;
      CurrentFile = path.c_str();
      try {
        ScanOne(scanner, Inputs_[i]);
      } catch (const std::bad_alloc&) {  // the plug-in lets allocation failure through, as do we
        Error(path, path + ": out of memory while processing");
      } catch (const std::exception& e) {
        Error(path, path + ": " + e.what());
      }
      CurrentFile = nullptr;
      Reporter_.Progress().Advance();
    }
    scanner.ReleaseSession();
    assert(scanner.HostReferences() == 0 && "the plug-in kept a reference to the host");
  }

  void ScanOne(FileScanner& scanner, const InputFile& input) {
    std::vector<uint8_t> bytes;
    std::string error;
    bool tooLarge = false;
    const DocumentLimits& limits = Runtime_.Config().Settings.Limits;
    if (!ReadDocument(input, limits.MaxDocumentBytes, bytes, tooLarge, error)) return Error(input.Path, error);
    if (tooLarge) return TooLargeError(input, limits);
    const size_t size = bytes.size();
    FileOutcome outcome = scanner.Scan(std::move(bytes), input.Class);
    if (outcome.Binary) {
      // Not a page or a script: copied through to -o unchanged, like a clean document; not an error.
      if (!WriteOutput(input, outcome, error)) return Error(input.Path, error);
      Reporter_.Lines(SkippedLine(input.Path, *outcome.Binary, Options_.Json));
      std::lock_guard<std::mutex> hold(TotalsLock_);
      ++Totals_.Skipped;
      return;
    }
    std::string limitLines;
    for (LimitKind limit : outcome.Limits) {
      if (limit == LimitKind::DocumentSize) return TooLargeError(input, limits);
      limitLines += LimitLine(input.Path, limit, limits, Options_.Json, OptionName(LimitSetting(limit)));
    }
    // A document not scanned whole is an error, and nothing of it is written; what was found in it
    // still counts.
    const bool complete = outcome.Unscanned.empty();
    if (complete && !WriteOutput(input, outcome, error)) return Error(input.Path, error);

    std::string lines = Options_.Verdicts ? std::string() : limitLines;
    uint64_t found = 0;
    const BlockReport* first = nullptr;
    for (const BlockReport& report : outcome.Reports) {
      if (Options_.Json) lines += JsonLine(input.Path, report);
      else if (!Options_.Verdicts) lines += HumanLine(input.Path, report);
      if (report.Action == BlockAction::TooLarge) continue;
      ++found;
      if (!first) first = &report;
    }
    if (Options_.Verdicts) {
      // A policy removal has no rule name: its label stands for it.
      lines += VerdictLine(input.Path, first ? "FOUND " + (first->Name.empty() ? first->Label : first->Name) : "OK");
    }
    if (!complete) {
      const UnscannedBlock& block = outcome.Unscanned.front();
      std::string message = input.Path + ": not scanned completely: " + std::to_string(outcome.Unscanned.size()) +
                            (outcome.Unscanned.size() == 1 ? " block" : " blocks") + ", the first at byte " +
                            std::to_string(block.Offset) + ": " + block.Reason + "; nothing written";
      if (Options_.Verdicts && !first) lines.clear();  // its ERROR line is the file's verdict
      Reporter_.Lines(lines);
      if (Options_.Verdicts && first) Reporter_.Message(message);  // FOUND stays the file's one verdict
      else Reporter_.Error(input.Path, message);
      std::lock_guard<std::mutex> hold(TotalsLock_);
      ++Totals_.Errors;
      Totals_.Found += found;
      return;
    }
    Reporter_.Lines(lines);
    std::lock_guard<std::mutex> hold(TotalsLock_);
    ++Totals_.Files;
    Totals_.Blocks += outcome.Blocks;
    Totals_.TooLarge += outcome.TooLarge;
    Totals_.Bytes += size;
    Totals_.Found += found;
  }

  // A document over the size limit is an error: it was not scanned, and nothing of it is written.
  void TooLargeError(const InputFile& input, const DocumentLimits& limits) {
    Error(input.Path, input.Path + ": limit " + OptionName(LimitSetting(LimitKind::DocumentSize)) + ": larger than " +
                          std::to_string(limits.MaxDocumentBytes) + " bytes: not scanned");
  }

  bool WriteOutput(const InputFile& input, const FileOutcome& outcome, std::string& error) {
    if (Options_.OutputDir == "-") {
      if (!WriteAll(STDOUT_FILENO, outcome.Filtered)) {
        error = std::string("standard output: cannot write the document: ") + std::strerror(errno);
        return false;
      }
      return true;
    }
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
      std::vector<std::string> notes;
      if (!ReplaceInPlace(input.Path, outcome.Filtered, {Options_.FollowSymlinks, Options_.BreakHardlinks}, error,
                          notes)) {
        return false;
      }
      for (const std::string& note : notes) Reporter_.Message("warning: " + note);
    }
    return true;
  }

  const Options& Options_;
  const std::vector<InputFile>& Inputs_;
  const HostRuntime& Runtime_;
  Reporter& Reporter_;
  std::atomic<size_t> Next_{0};
  std::mutex TotalsLock_;
  RunTotals Totals_;
};

void TraceToRun(void* user, const char*, const char* line) { static_cast<Run*>(user)->Trace(line); }

// The plug-in offers no version of its own; its file does, as libzema.so.MAJOR.MINOR.PATCH behind
// the links a package installs.
std::string PluginVersionLine(const std::string& path) {
  std::string error;
  std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(path, error);
  if (!library) return "plug-in: " + error;
  std::error_code ec;
  std::string file = fs::canonical(library->LoadedFile(), ec).string();
  if (ec) file = library->LoadedFile();
  std::string name = fs::path(file).filename().string();
  size_t at = name.find(".so.");
  if (at != std::string::npos && name.find_first_not_of("0123456789.", at + 4) == std::string::npos) {
    return "plug-in " + name.substr(at + 4) + " (" + file + ")";
  }
  return "plug-in: its file names no version (" + file + "); zema-scan was built against " ZEMA_VERSION_STRING;
}

}  // namespace

int RunScan(const Options& options) {
  const fs::path prefix = PrefixOf(ExecutableDir(), kInstallBinDir);
  const std::string pluginPath =
      options.Host.PluginPath.empty() ? InstalledPluginPath(prefix).string() : options.Host.PluginPath;
  if (options.Version) {
    std::string plugin = PluginVersionLine(pluginPath);
    std::printf("zema-scan %s\n%s\nrule engine YARA %s\n", ZEMA_VERSION_STRING, plugin.c_str(),
                RuleSet::EngineVersion());
    return plugin.rfind("plug-in ", 0) == 0 || plugin.find("names no version") != std::string::npos ? 0 : 2;
  }

  // Errors before any file is scanned end the run; they are reported in the forms asked for too.
  FILE* log = nullptr;
  if (!options.LogFile.empty()) {
    int fd = ::open(options.LogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || !(log = ::fdopen(fd, "a"))) {
      PrintError(options.LogFile + ": cannot open the log: " + std::strerror(errno));
      if (fd >= 0) ::close(fd);
      return 2;
    }
  }
  struct LogCloser {
    FILE* File;
    ~LogCloser() {
      if (File) std::fclose(File);
    }
  } closeLog{log};
  HostConfig config = options.Host;
  if (config.RuleFiles.empty()) config.RuleFiles.push_back(InstalledRulesDir(prefix));
  config.PluginPath = pluginPath;
  config.RememberCleanLiterals = true;  // one user's files: pages of a site share their scripts
  // With workers, the runtime is made while the operands are walked; a command line that cannot be
  // carried out still ends the run before any of the runtime's errors or warnings are reported.
  const unsigned jobs = options.Jobs ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
  RuntimeStart start(std::move(config), jobs > 1);
  std::string error;
  std::vector<InputFile> inputs;
  auto fail = [&](const std::string& file, const std::string& message) {
    Reporter(options, 0, log).Error(file, message);
    return 2;
  };
  std::vector<InputProblem> problems;
  if (!CollectInputs(options, inputs, problems, error)) return fail("", error);
  if (options.OutputDir == "-" && inputs.size() + problems.size() != 1) {
    return fail("", "-o -: standard output takes exactly one document, not " + std::to_string(inputs.size()));
  }
  std::string warnings;
  std::unique_ptr<HostRuntime> runtime = start.Take(error, warnings);
  // Warnings matter when the run goes on; after an error they would only bury it.
  if (runtime || options.Warnings) {
    std::istringstream lines(warnings);
    for (std::string line; std::getline(lines, line);) std::fprintf(stderr, "zema-scan: %s\n", line.c_str());
  }
  if (!runtime) {
    // Rule compile errors come as ready lines, one per problem; everything else is one message.
    if (error.empty() || error.back() != '\n') return fail("", error);
    std::istringstream lines(error);
    for (std::string line; std::getline(lines, line);) (void)fail("", line);
    return 2;
  }

  RunTotals totals;
  {
    Reporter reporter(options, inputs.size(), log);
    Run run(options, inputs, *runtime, reporter);
    // An operand that cannot be read is an error of its own; the others are scanned all the same.
    for (const InputProblem& problem : problems) run.Error(problem.Path, problem.Message);
    auto setSink = reinterpret_cast<decltype(&zema_support_set_trace_sink)>(
        runtime->Library().Symbol("zema_support_set_trace_sink"));
    if (options.Trace && setSink) setSink(TraceToRun, &run);
    if (options.Trace && !setSink) PrintError("warning: the plug-in has no trace sink to connect; --trace shows nothing");

    run.Execute(std::min<size_t>(jobs, std::max<size_t>(inputs.size(), 1)));
    if (options.Trace && setSink) setSink(nullptr, nullptr);
    totals = run.Totals();
    runtime.reset();
    reporter.Summary(SummaryLine(totals));
  }
  // A finding outweighs errors: one unreadable file must not hide what was found in the others.
  return totals.Found ? 1 : totals.Errors ? 2 : 0;
}

}  // namespace zema::scan

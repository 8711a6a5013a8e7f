/*
 * Builds a runtime from a HostConfig and takes it apart again. Create runs the steps that can fail
 * in order: the libmagic probe, the rules, the library, then Attach, which needs the rules and
 * library in place. WithNewRules repeats only the rules and Attach steps, on the library it
 * shares. A failed step drops the half-built runtime, so the destructor has to cope with null
 * members.
 */
#include "runtime/host_runtime.h"

#include <algorithm>
#include <cassert>
#include <filesystem>

#include "document/content_type.h"

namespace fs = std::filesystem;

namespace zema::host {

// Appends to files without clearing it, so after a failure the entries of earlier paths remain. A
// path that is not a directory, even one that does not exist, goes through unchecked as a file.
bool ResolveRuleFiles(const std::vector<std::string>& paths, std::vector<std::string>& files, std::string& error) {
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::string ext = it->path().extension().string();
      if ((ext == ".yar" || ext == ".yara") && it->is_regular_file()) found.push_back(it->path().string());
    }
    // A read error ends the loop through ec, so a folder that fails halfway is refused, not used
    // in part.
    if (ec) {
      error = path + ": cannot read the rules folder: " + ec.message();
      return false;
    }
    if (found.empty()) {
      error = path + ": no rules files (*.yar) in the folder";
      return false;
    }
    // Directory iteration has no defined order. Sorting is per folder: z.yar, then a folder with
    // c.yar and b.yar, gives z.yar, b.yar, c.yar.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return true;
}

namespace {

bool CompileRules(const HostConfig& config, std::unique_ptr<RuleSet>& rules, std::string& error,
                  std::string* warnings) {
  std::vector<std::string> files;
  if (!ResolveRuleFiles(config.RuleFiles, files, error)) return false;
  rules = RuleSet::Compile(files, error, warnings);
  return rules != nullptr;
}

}  // namespace

bool HostRuntime::Attach(std::string& error) {
  Scanner_ = std::make_unique<YaraScannerPlugin>(*Rules_, Config_.RememberCleanLiterals);
  // The processor gets a raw pointer; Scanner_ keeps ownership and must outlive Plugin_.
  Plugin_ = PluginHost::Create(*Library_, Scanner_.get(), error);
  if (!Plugin_) error = Config_.PluginPath + ": " + error;
  return Plugin_ != nullptr;
}

std::unique_ptr<HostRuntime> HostRuntime::Create(const HostConfig& config, std::string& error,
                                                 std::string* warnings) {
  std::unique_ptr<HostRuntime> runtime(new HostRuntime);
  runtime->Config_ = config;
  // Every worker opens its own libmagic handle; a database that does not load fails here, once.
  if (ContentSniffer probe; !probe.Ready()) {
    error = probe.Error();
    return nullptr;
  }
  if (!CompileRules(config, runtime->Rules_, error, warnings)) return nullptr;
  runtime->Library_ = PluginLibrary::Load(config.PluginPath, error);
  if (!runtime->Library_ || !runtime->Attach(error)) return nullptr;
  return runtime;
}

std::unique_ptr<HostRuntime> HostRuntime::WithNewRules(std::string& error, std::string* warnings) const {
  std::unique_ptr<HostRuntime> runtime(new HostRuntime);
  runtime->Config_ = Config_;
  runtime->Library_ = Library_;
  if (!CompileRules(Config_, runtime->Rules_, error, warnings) || !runtime->Attach(error)) return nullptr;
  return runtime;
}

HostRuntime::~HostRuntime() {
  Plugin_.reset();  // detaches the scanner and releases the processor and the factory
  assert((!Scanner_ || (Scanner_->ForeignReferences() == 0 && Scanner_->LiveContexts() == 0)) &&
         "the plug-in kept a scanner reference");
  Scanner_.reset();
  Rules_.reset();
  // The plug-in's count is for the whole library: other runtimes on it still have their objects.
  assert((!Library_ || Library_.use_count() > 1 || Library_->ObjectCount() == 0) &&
         "the plug-in still has live objects");
}

// The worker holds a reference to *Plugin_, so this runtime must outlive it.
std::unique_ptr<FileScanner> HostRuntime::NewWorker() const {
  return std::make_unique<FileScanner>(*Plugin_, Config_.Settings);
}

}  // namespace zema::host

#include "runtime/host_runtime.h"

#include <algorithm>
#include <cassert>
#include <filesystem>

#include "document/content_type.h"

namespace fs = std::filesystem;

namespace zema::host {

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
    if (ec) {
      error = path + ": cannot read the rules folder: " + ec.message();
      return false;
    }
    if (found.empty()) {
      error = path + ": no rules files (*.yar) in the folder";
      return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return true;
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
  std::vector<std::string> files;
  if (!ResolveRuleFiles(config.RuleFiles, files, error)) return nullptr;
  runtime->Rules_ = RuleSet::Compile(files, error, warnings);
  if (!runtime->Rules_) return nullptr;
  runtime->Library_ = PluginLibrary::Load(config.PluginPath, error);
  if (!runtime->Library_) return nullptr;
  runtime->Scanner_ = std::make_unique<YaraScannerPlugin>(*runtime->Rules_);
  runtime->Plugin_ = PluginHost::Create(*runtime->Library_, runtime->Scanner_.get(), error);
  if (!runtime->Plugin_) {
    error = config.PluginPath + ": " + error;
    return nullptr;
  }
  return runtime;
}

HostRuntime::~HostRuntime() {
  Plugin_.reset();  // detaches the scanner and releases the processor and the factory
  assert((!Scanner_ || (Scanner_->ForeignReferences() == 0 && Scanner_->LiveContexts() == 0)) &&
         "the plug-in kept a scanner reference");
  Scanner_.reset();
  Rules_.reset();
  assert((!Library_ || Library_->ObjectCount() == 0) && "the plug-in still has live objects");
}

std::unique_ptr<FileScanner> HostRuntime::NewWorker() const {
  return std::make_unique<FileScanner>(*Plugin_, Config_.Settings);
}

}  // namespace zema::host

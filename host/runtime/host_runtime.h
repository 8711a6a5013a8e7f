// One process's share of the host: the rules compiled once, the plug-in library, its processor with the
// YARA scanner plug-in attached. Workers (threads, requests, connections) each make their own
// FileScanner from it; nothing here is locked during a scan. Teardown runs in the reverse order of
// setup: the processor with its attachment first, then the scanner, the rules, last the library.
// A daemon reloads its rules with WithNewRules: a second runtime beside the first, sharing its
// plug-in library, so workers of the old one finish on the old rules while new ones get the new.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/host_config.h"
#include "scanner/plugin_host.h"
#include "scanner/rule_set.h"
#include "scanner/yara_scanner.h"

namespace zema::host {

// The rules files the paths stand for: a file for itself, a folder for its *.yar and *.yara files in
// name order. On failure (an unreadable folder, one without rules) false with error naming the path.
[[nodiscard]] bool ResolveRuleFiles(const std::vector<std::string>& paths, std::vector<std::string>& files,
                                    std::string& error);

class HostRuntime {
 public:
  // On failure null with error naming the file and the cause (rules that do not compile: one line per
  // problem, as RuleSet::Compile gives them).
  // The rule compiler's warnings go to warnings when given, also when the rules fail to compile.
  [[nodiscard]] static std::unique_ptr<HostRuntime> Create(const HostConfig& config, std::string& error,
                                                           std::string* warnings = nullptr);
  ~HostRuntime();
  HostRuntime(const HostRuntime&) = delete;
  HostRuntime& operator=(const HostRuntime&) = delete;

  [[nodiscard]] const HostConfig& Config() const { return Config_; }
  [[nodiscard]] const PluginLibrary& Library() const { return *Library_; }
  [[nodiscard]] const PluginHost& Plugin() const { return *Plugin_; }
  [[nodiscard]] const RuleSet& Rules() const { return *Rules_; }
  [[nodiscard]] const YaraScannerPlugin& Scanner() const { return *Scanner_; }
  // A worker's scanner with the configured policy.
  [[nodiscard]] std::unique_ptr<FileScanner> NewWorker() const;
  // The configured rule paths compiled afresh (a folder's files read again), with a processor and
  // scanner of their own on the same plug-in library; this runtime is untouched. On failure null with
  // error as for Create.
  [[nodiscard]] std::unique_ptr<HostRuntime> WithNewRules(std::string& error, std::string* warnings = nullptr) const;

 private:
  HostRuntime() = default;
  bool Attach(std::string& error);  // the scanner over Rules_ and a processor it is attached to
  HostConfig Config_;
  std::shared_ptr<const PluginLibrary> Library_;  // shared with the runtimes reloaded from this one
  std::unique_ptr<RuleSet> Rules_;
  std::unique_ptr<YaraScannerPlugin> Scanner_;
  std::unique_ptr<PluginHost> Plugin_;  // last: released first
};

}  // namespace zema::host

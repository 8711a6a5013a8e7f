// What a front door (zema-scan, the gateway service, the milter) tells the host library: one struct,
// filled from command-line options, service directives or a config file.
#pragma once

#include <string>
#include <vector>

#include "runtime/file_scanner.h"

namespace zema::host {

struct HostConfig {
  std::vector<std::string> RuleFiles;  // files, or folders standing for their *.yar and *.yara files
  std::string PluginPath;              // libzema to load through GetFactory
  ScanSettings Settings;               // the policy every worker's session gets
  // Literals found clean stay known across blocks and documents (YaraScannerPlugin): for a door that
  // scans one user's files; a door serving many keeps each block's to itself.
  bool RememberCleanLiterals = false;
};

}  // namespace zema::host

// zema-milter's settings: one struct filled from the configuration file and then from the command
// line, which overrides it. Every setting has one name, used as "NAME VALUE" in the file and as
// "--NAME VALUE" on the command line, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/host_config.h"

namespace zema::milter {

// What happens to a message in which a script block was removed or blanked.
enum class FindingAction {
  Blank,       // the filtered body replaces the original; the message goes on
  Reject,      // 550 5.7.1 naming the rule
  Quarantine,  // the MTA's hold queue, the message as it came
  Tag,         // the X-Zema header only
};

// What happens to a message that could not be scanned (malformed, past a limit, or a scan that failed).
enum class ProblemAction { Tempfail, Accept, Reject };

struct MessageLimits {
  uint64_t MaxMessageBytes = 25u << 20;  // headers and body as the MTA passed them
  uint32_t MaxDepth = 20;                // nesting of multiparts and message/rfc822 parts
  uint32_t MaxParts = 1000;              // every MIME part, containers included
};

// Who the milter runs as and who may reach its socket. The socket is bound first, then the process
// gives up root for User (and Group, else User's own group).
struct ProcessSettings {
  std::string User;                 // empty: stay who started it, which may not be root
  std::string Group;                // empty: User's group
  std::optional<uint32_t> SocketMode;  // unix sockets: permission bits, e.g. 0660
  std::string SocketGroup;          // unix sockets: the group that owns the socket file
  std::string LogFile;              // empty: syslog (mail) in the background, standard error in the foreground
};

struct MilterSettings {
  std::string Socket = "inet:8895@127.0.0.1";  // libmilter's form: inet:PORT@HOST, inet6:..., unix:PATH
  bool Foreground = false;
  ProcessSettings Process;
  host::HostConfig Host;
  FindingAction OnFinding = FindingAction::Blank;
  ProblemAction OnMalformed = ProblemAction::Tempfail;
  ProblemAction OnLimit = ProblemAction::Accept;
  ProblemAction OnScanFailure = ProblemAction::Tempfail;  // accept: findings are acted on all the same
  MessageLimits Limits;
  bool Help = false;
  bool Version = false;
};

// Installed defaults: the plug-in, the rules and the configuration file under the milter's prefix.
struct InstallDefaults {
  std::string PluginPath;
  std::string RulesDir;
  std::string ConfigFile;  // read when it exists and -c does not name another
};

// Reads the configuration file (-c FILE, else defaults.ConfigFile when it exists), then applies the
// options. Rules named on the command line replace the file's. On failure returns nothing and sets
// error to a line naming the file and line, or the option.
[[nodiscard]] std::optional<MilterSettings> LoadSettings(const std::vector<std::string>& args,
                                                         const InstallDefaults& defaults, std::string& error);

// One setting by name; false with error on an unknown name or a bad value.
[[nodiscard]] bool ApplySetting(MilterSettings& settings, std::string_view name, std::string_view value,
                                std::string& error);

[[nodiscard]] std::string_view FindingActionName(FindingAction action);

extern const char kUsage[];

}  // namespace zema::milter

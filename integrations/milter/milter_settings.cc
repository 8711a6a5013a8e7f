/*
 * Builds one MilterSettings from two sources, then fills in rules and plug-in from the install
 * defaults where neither named them. LoadSettings at first only collects the command line's
 * options, because -c may stand anywhere among them and the file has to be applied before them.
 * ReadConfigFile turns the file into the same name and value pairs, and both lists go through
 * ApplySetting. An error comes back as text beside an empty or false result, and the half-filled
 * settings are dropped.
 */
#include "milter_settings.h"

#include <charconv>
#include <fstream>

#include "runtime/host_settings.h"
#include "runtime/setting_values.h"

namespace zema::milter {

// Defaults are written out here by hand as well as in the code: 25M, for one, is MessageLimits'
// 25u << 20. A changed default has to be changed in both places.
const char kUsage[] =
    "usage: zema-milter [-f] [-p SOCKET] [-c FILE] [--SETTING VALUE]...\n"
    "       zema-milter --version\n"
    "  -p SOCKET                 where to listen: inet:PORT@HOST, inet6:PORT@HOST or unix:PATH\n"
    "  -f                        stay in the foreground and log to standard error\n"
    "  -c FILE                   configuration file (default: PREFIX/etc/zema/milter.conf, or\n"
    "                            /etc/zema/milter.conf under /usr; read if present)\n"
    "settings (also 'NAME VALUE' lines in the file):\n"
    "  --rules FILE|DIR          YARA rules (repeatable; default: the bundled rules)\n"
    "  --plugin PATH             the plug-in (default: PREFIX/lib/libzema.so)\n"
    "  --remove-scripts [yes|no] the policy removes every script block\n"
    "  --exempt-mask M           CategoryMask of the first exemption record\n"
    "  --too-large windows|block|pass         script blocks of 20480 bytes or more (default windows)\n"
    "  --scan yes|no                          hand literals to the scanner (default yes)\n"
    "  --max-document-size N[K|M|G]           a larger part is not scanned (default 64M)\n"
    "  --max-depth N                          nested elements tracked in a part (default 512)\n"
    "  --max-attributes N                     attributes examined per tag (default 256)\n"
    "  --max-srcdoc-depth N                   srcdoc and data: frames in frames scanned (default 3)\n"
    "  --action blank|reject|quarantine|tag   on a removed or blanked script (default blank)\n"
    "  --on-malformed tempfail|accept|reject  a message that cannot be parsed (default tempfail)\n"
    "  --on-limit tempfail|accept|reject      a message past a limit (default accept, unscanned)\n"
    "  --on-scan-failure tempfail|accept|reject  a message the scanner failed on (default tempfail)\n"
    "  --max-message-size N[K|M|G]            default 25M\n"
    "  --max-mime-depth N                     default 20\n"
    "  --max-parts N                          default 1000\n"
    "  --user NAME               run as NAME once the socket is bound (needed when started as root;\n"
    "                            'root' to stay root)\n"
    "  --group NAME              run with group NAME (default: the user's group)\n"
    "  --socket-mode MODE        a unix socket's permissions, octal (e.g. 0660)\n"
    "  --socket-group NAME       a unix socket's group (e.g. the MTA's)\n"
    "  --log-file FILE           log to FILE instead of syslog or standard error\n"
    "signals: HUP reloads the rules, USR1 reopens the log file, USR2 logs the statistics,\n"
    "TERM and INT stop\n";

namespace {

std::string Text(std::string_view view) { return std::string(view); }

// A file mode in octal: 660, 0660.
bool ParseMode(std::string_view text, std::optional<uint32_t>& value) {
  // Base 8 turns 0660 and 660 alike into 432. from_chars stops at the first character that is no
  // octal digit, so 0o660 or 68 leaves end short of the text and is refused; 01777 parses but
  // exceeds 0777. A refused mode leaves value as it was.
  uint32_t mode = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || mode > 0777) return false;
  value = mode;
  return true;
}

// Words match exactly, in lower case; on any other word value keeps what it had.
bool ParseProblemAction(std::string_view text, ProblemAction& value) {
  if (text == "tempfail") value = ProblemAction::Tempfail;
  else if (text == "accept") value = ProblemAction::Accept;
  else if (text == "reject") value = ProblemAction::Reject;
  else return false;
  return true;
}

bool ParseFindingAction(std::string_view text, FindingAction& value) {
  if (text == "blank") value = FindingAction::Blank;
  else if (text == "reject") value = FindingAction::Reject;
  else if (text == "quarantine") value = FindingAction::Quarantine;
  else if (text == "tag") value = FindingAction::Tag;
  else return false;
  return true;
}

// The result is a view into the caller's text and lasts no longer than that does. With \r among
// the blanks, a file with CRLF line ends reads like any other.
std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

struct Setting {
  std::string Name, Value;
  std::string Where;  // "FILE:LINE" for a line of the configuration file
};

// "NAME VALUE" lines; blank lines and lines starting with # are skipped.
bool ReadConfigFile(const std::string& path, std::vector<Setting>& settings, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot read the configuration file";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t blank = text.find_first_of(" \t");
    std::string_view name = text.substr(0, blank);
    // The value runs to the end of the line, inner blanks included, and a # after it is part of
    // it: "user mail # x" gives name user and value "mail # x".
    std::string_view value = blank == std::string_view::npos ? std::string_view() : Trim(text.substr(blank));
    if (value.empty() && name != "remove-scripts") {
      error = path + ":" + std::to_string(number) + ": " + Text(name) + " needs a value";
      return false;
    }
    // name and value point into line, which the next getline overwrites, so they are copied here.
    // remove-scripts alone on a line becomes yes.
    settings.push_back({Text(name), value.empty() ? "yes" : Text(value), path + ":" + std::to_string(number)});
  }
  return true;
}

}  // namespace

std::string_view FindingActionName(FindingAction action) {
  switch (action) {
    case FindingAction::Blank: return "blank";
    case FindingAction::Reject: return "reject";
    case FindingAction::Quarantine: return "quarantine";
    case FindingAction::Tag: return "tag";
  }
  // Reached only for a value outside the enumerators; without a default case a compiler can warn
  // when a new action is missing above.
  return "?";
}

// Branches are tried in order: socket and rules, then any name the host library knows, then the
// milter's own names, so one shared with the host would not get that far. rules adds to a list,
// while the milter's other settings overwrite, so the last value wins. A field may already be
// written when the result is false, so settings are fit for use only after true.
bool ApplySetting(MilterSettings& settings, std::string_view name, std::string_view value, std::string& error) {
  uint64_t number = 0;
  bool ok = true;
  if (name == "socket") {
    settings.Socket = Text(value);
    ok = !value.empty();
  } else if (name == "rules") {
    settings.Host.RuleFiles.push_back(Text(value));
  } else if (const host::HostSettingInfo* setting = host::FindHostSetting(name)) {
    std::string expected;
    if (host::ApplyHostSetting(settings.Host, *setting, value, expected)) return true;
    error = Text(name) + ": bad value '" + Text(value) + "': " + expected;
    return false;
  } else if (name == "action") {
    ok = ParseFindingAction(value, settings.OnFinding);
  } else if (name == "on-malformed") {
    ok = ParseProblemAction(value, settings.OnMalformed);
  } else if (name == "on-limit") {
    ok = ParseProblemAction(value, settings.OnLimit);
  } else if (name == "on-scan-failure") {
    ok = ParseProblemAction(value, settings.OnScanFailure);
  } else if (name == "max-message-size") {
    ok = host::ParseSize(value, host::kMaxDocumentSize, settings.Limits.MaxMessageBytes);
  } else if (name == "max-mime-depth") {
    ok = host::ParseNumber(value, 1000, number) && number > 0;
    settings.Limits.MaxDepth = static_cast<uint32_t>(number);
  } else if (name == "max-parts") {
    ok = host::ParseNumber(value, UINT32_MAX, number) && number > 0;
    settings.Limits.MaxParts = static_cast<uint32_t>(number);
  } else if (name == "user") {
    settings.Process.User = Text(value);
    ok = !value.empty();
  } else if (name == "group") {
    settings.Process.Group = Text(value);
    ok = !value.empty();
  } else if (name == "socket-mode") {
    if (ParseMode(value, settings.Process.SocketMode)) return true;
    error = "socket-mode: bad value '" + Text(value) + "': an octal mode from 0 to 0777";
    return false;
  } else if (name == "socket-group") {
    settings.Process.SocketGroup = Text(value);
    ok = !value.empty();
  } else if (name == "log-file") {
    settings.Process.LogFile = Text(value);
    ok = !value.empty();
  } else {
    error = "unknown setting " + Text(name);
    return false;
  }
  if (!ok) error = Text(name) + ": bad value '" + Text(value) + "'";
  return ok;
}

std::optional<MilterSettings> LoadSettings(const std::vector<std::string>& args, const InstallDefaults& defaults,
                                           std::string& error) {
  MilterSettings settings;
  std::vector<Setting> options;
  std::string configFile;
  bool configGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Taking a value moves i, which the lambda holds by reference, so the loop goes on after it.
    // The next argument is taken as it is, leading dash or not.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string text;
    // Returns before the configuration file is opened, so help and version work with a broken one;
    // arguments further on go unread.
    if (arg == "-h" || arg == "--help") {
      settings.Help = true;
      return settings;
    } else if (arg == "--version" || arg == "-V") {
      settings.Version = true;
      return settings;
    } else if (arg == "-f") {
      settings.Foreground = true;
    } else if (arg == "-p") {
      if (!value(text)) return std::nullopt;
      options.push_back({"socket", text, {}});
    } else if (arg == "-c") {
      if (!value(configFile)) return std::nullopt;
      configGiven = true;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2);
      // Only the first = splits: --log-file=a=b gives name log-file and value a=b. text is taken
      // before name is cut.
      if (size_t equals = name.find('='); equals != std::string::npos) {
        text = name.substr(equals + 1);
        name.resize(equals);
      } else if (name == "remove-scripts" && (i + 1 >= args.size() || args[i + 1].compare(0, 1, "-") == 0)) {
        // Reached when nothing follows or the next argument starts with a dash, as in
        // "--remove-scripts -f"; "--remove-scripts no" goes to the branch below and takes no as
        // its value.
        text = "yes";  // a flag on the command line
      } else if (!value(text)) {
        return std::nullopt;
      }
      options.push_back({name, text, {}});
    } else {
      error = "unexpected argument " + arg;
      return std::nullopt;
    }
  }

  std::vector<Setting> fromFile;
  // A default file that cannot be opened is passed over in silence, while one named with -c goes
  // straight to ReadConfigFile and fails there.
  if (!configGiven && !defaults.ConfigFile.empty() && std::ifstream(defaults.ConfigFile))
    configFile = defaults.ConfigFile;
  if (!configFile.empty() && !ReadConfigFile(configFile, fromFile, error)) return std::nullopt;
  for (const Setting& setting : fromFile) {
    if (!ApplySetting(settings, setting.Name, setting.Value, error)) {
      error = setting.Where + ": " + error;
      return std::nullopt;
    }
  }
  bool rulesFromOptions = false;
  for (const Setting& option : options) {
    // The first rules option clears what the file gave, and the flag keeps later ones from
    // clearing again: A and B in the file with C and D as options end as C and D.
    if (option.Name == "rules" && !rulesFromOptions) {
      settings.Host.RuleFiles.clear();
      rulesFromOptions = true;
    }
    if (!ApplySetting(settings, option.Name, option.Value, error)) return std::nullopt;
  }
  // Comes after both sources, so the default rules stand in only when none were named and are not
  // added to others.
  if (settings.Host.RuleFiles.empty()) settings.Host.RuleFiles.push_back(defaults.RulesDir);
  if (settings.Host.PluginPath.empty()) settings.Host.PluginPath = defaults.PluginPath;
  return settings;
}

}  // namespace zema::milter

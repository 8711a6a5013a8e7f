#include "gateway_settings.h"

#include <cctype>

#include "common/parse_number.h"
#include "too_large/too_large.h"

namespace zema::icap {
namespace {

// A byte count with an optional K, M or G suffix (powers of 1024).
bool ParseSize(std::string_view text, uint64_t& value) {
  unsigned shift = 0;
  if (!text.empty()) {
    switch (std::toupper(static_cast<unsigned char>(text.back()))) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      default: break;
    }
    if (shift) text.remove_suffix(1);
  }
  if (!tools::ParseNumber(text, UINT64_MAX >> shift, value)) return false;
  value <<= shift;
  return true;
}

bool ParseOnOff(std::string_view text, bool& value) {
  if (text == "on" || text == "yes" || text == "1") value = true;
  else if (text == "off" || text == "no" || text == "0") value = false;
  else return false;
  return true;
}

bool ParseAction(std::string_view text, Unscannable& value) {
  if (text == "pass") value = Unscannable::Pass;
  else if (text == "block") value = Unscannable::Block;
  else return false;
  return true;
}

bool One(const std::vector<std::string>& args, std::string_view name, std::string& error) {
  if (args.size() == 1) return true;
  error = std::string(name) + ": expects one value";
  return false;
}

}  // namespace

bool ApplyDirective(ServiceConfig& config, std::string_view name, const std::vector<std::string>& args,
                    std::string& error) {
  GatewaySettings& gateway = config.Gateway;
  if (name == "Rules") {
    if (args.empty()) {
      error = "Rules: expects one or more files or folders";
      return false;
    }
    if (!config.RulesGiven) config.Host.RuleFiles.clear();
    config.RulesGiven = true;
    config.Host.RuleFiles.insert(config.Host.RuleFiles.end(), args.begin(), args.end());
    return true;
  }
  if (!One(args, name, error)) return false;
  const std::string& value = args[0];
  bool ok = true;
  uint64_t number = 0;
  if (name == "PluginPath") {
    config.Host.PluginPath = value;
  } else if (name == "RemoveScripts") {
    ok = ParseOnOff(value, config.Host.Settings.RemoveScripts);
    if (!ok) error = "RemoveScripts: expects on or off";
  } else if (name == "ExemptMask") {
    ok = tools::ParseNumber(value, UINT32_MAX, number);
    if (ok) config.Host.Settings.ExemptMask = static_cast<uint32_t>(number);
    else error = "ExemptMask: expects a 32-bit number (decimal or 0x hexadecimal)";
  } else if (name == "TooLarge") {
    std::optional<host::TooLargePolicy> policy = host::ParseTooLargePolicy(value);
    ok = policy.has_value();
    if (ok) config.Host.Settings.TooLarge = *policy;
    else error = "TooLarge: expects windows, block or pass";
  } else if (name == "MaxBodySize" || name == "MaxDecodedSize") {
    // The plug-in addresses documents with 32-bit offsets.
    ok = ParseSize(value, number) && number > 0 && number < (2ull << 30);
    if (ok) (name == "MaxBodySize" ? gateway.MaxBodySize : gateway.Limits.MaxDecoded) = number;
    else error = std::string(name) + ": expects a size from 1 byte to under 2G (K, M, G allowed)";
  } else if (name == "MaxRatio") {
    ok = tools::ParseNumber(value, UINT32_MAX, number) && number >= 1;
    if (ok) gateway.Limits.MaxRatio = static_cast<uint32_t>(number);
    else error = "MaxRatio: expects a whole number of at least 1";
  } else if (name == "OversizeAction" || name == "LimitAction" || name == "CorruptAction" ||
             name == "ScanFailureAction") {
    Unscannable& action = name == "OversizeAction" ? gateway.OnOversize
                          : name == "LimitAction"  ? gateway.OnLimit
                          : name == "CorruptAction" ? gateway.OnCorrupt
                                                   : gateway.OnScanFailure;
    ok = ParseAction(value, action);
    if (!ok) error = std::string(name) + ": expects pass or block";
  } else {
    error = std::string(name) + ": unknown directive";
    ok = false;
  }
  return ok;
}

}  // namespace zema::icap

/*
 * Writes one directive at a time into a ServiceConfig, trying names in a fixed order: Rules, then
 * the host library's settings, then the gateway's own. Between Rules and the rest stands the check
 * for exactly one argument, which is what makes reading args[0] valid. The parsers report success
 * as a bool, and the error text is put together here with the directive's name in front.
 */
#include "gateway_settings.h"

#include "runtime/host_settings.h"
#include "runtime/setting_values.h"

namespace zema::icap {
namespace {

// Matches exactly, case included; on other text value is left alone, so a rejected directive keeps
// the earlier action.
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
    // "Rules a" followed by "Rules b c" leaves a, b, c: the list is emptied at the first directive
    // only.
    if (!config.RulesGiven) config.Host.RuleFiles.clear();
    config.RulesGiven = true;
    config.Host.RuleFiles.insert(config.Host.RuleFiles.end(), args.begin(), args.end());
    return true;
  }
  if (!One(args, name, error)) return false;
  const std::string& value = args[0];
  if (const host::HostSettingInfo* setting = host::FindHostDirective(name)) {
    if (host::ApplyHostSetting(config.Host, *setting, value, error)) return true;
    error = std::string(name) + ": " + error;
    return false;
  }
  bool ok = true;
  uint64_t number = 0;
  if (name == "MaxBodySize" || name == "MaxDecodedSize") {
    // The plug-in addresses documents with 32-bit offsets.
    ok = host::ParseSize(value, host::kMaxDocumentSize, number);
    if (ok) (name == "MaxBodySize" ? gateway.MaxBodySize : gateway.Limits.MaxDecoded) = number;
    else error = std::string(name) + ": expects " + host::SizeExpectation(host::kMaxDocumentSize);
  } else if (name == "MaxRatio") {
    // Zero is refused because it would allow no decoded bytes past the floor; the UINT32_MAX bound
    // is there for the narrowing cast below.
    ok = host::ParseNumber(value, UINT32_MAX, number) && number >= 1;
    if (ok) gateway.Limits.MaxRatio = static_cast<uint32_t>(number);
    else error = "MaxRatio: expects a whole number of at least 1";
  } else if (name == "Streaming") {
    ok = host::ParseBool(value, gateway.Streaming);
    if (!ok) error = "Streaming: expects on or off";
  } else if (name == "OversizeAction" || name == "LimitAction" || name == "CorruptAction" ||
             name == "ScanFailureAction" || name == "RangeAction") {
    // ScanFailureAction is the fall-through, so a name added to the condition above without a case
    // here would silently set OnScanFailure.
    Unscannable& action = name == "OversizeAction" ? gateway.OnOversize
                          : name == "LimitAction"  ? gateway.OnLimit
                          : name == "CorruptAction" ? gateway.OnCorrupt
                          : name == "RangeAction"   ? gateway.OnChangedRange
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

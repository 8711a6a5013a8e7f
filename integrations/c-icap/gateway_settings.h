// The service's configuration: the host library's part (rules, plug-in, policy) and the gateway's own
// (how much of a body is held, decoding limits, and what to do with bodies that cannot be scanned).
// Filled from the zema.* directives of c-icap.conf, one directive at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content_coding.h"
#include "runtime/host_config.h"
#include "runtime/host_settings.h"

namespace zema::icap {

// What happens to a response that cannot be scanned: delivered as it came, or replaced by an error page.
enum class Unscannable { Pass, Block };

struct GatewaySettings {
  uint64_t MaxBodySize = 8u << 20;  // encoded bytes held for one response
  Unscannable OnOversize = Unscannable::Pass;
  DecodeLimits Limits;
  Unscannable OnLimit = Unscannable::Block;    // decoding bomb: over MaxDecodedSize or MaxRatio
  Unscannable OnCorrupt = Unscannable::Block;  // a broken stream or a coding we cannot decode
  Unscannable OnScanFailure = Unscannable::Block;  // the scanner failed on a block of the body
  // A body's decided bytes are sent as they are ready (on), or each body is held whole and scanned
  // before any byte leaves (off), so that a blocked body can still become a clean 403 page.
  bool Streaming = true;
  // A partial response (206) the scan would change: its changed bytes would no longer be a range of
  // the original, so it is blocked, or passed as it came.
  Unscannable OnChangedRange = Unscannable::Block;
};

struct ServiceConfig {
  host::HostConfig Host;
  GatewaySettings Gateway;
  bool RulesGiven = false;  // the first Rules directive replaces the default folder
};

// Applies one directive (its name without the service prefix, as c-icap hands it over). On failure false
// with error saying what was expected.
[[nodiscard]] bool ApplyDirective(ServiceConfig& config, std::string_view name, const std::vector<std::string>& args,
                                  std::string& error);

// The directive names ApplyDirective knows, with a line of help each, for c-icap's table: the gateway's
// own, then every host setting under its directive name.
struct DirectiveInfo {
  const char* Name;
  const char* Help;
};
inline constexpr DirectiveInfo kGatewayDirectives[] = {
    {"Rules", "YARA rules files or folders of *.yar (default: the installed rules)"},
    {"MaxBodySize", "bytes of a response body held for scanning (K, M, G)"},
    {"OversizeAction", "pass or block a body over MaxBodySize"},
    {"MaxDecodedSize", "bytes a compressed body may decode to (K, M, G)"},
    {"MaxRatio", "decoded bytes per compressed byte a body may reach past 1 MiB"},
    {"LimitAction", "pass or block a body over MaxDecodedSize or MaxRatio"},
    {"CorruptAction", "pass or block a body whose content coding is broken or unknown"},
    {"ScanFailureAction", "block, or pass filtered, a body on a block of which the scanner failed"},
    {"Streaming", "on: decided bytes are sent as they are ready; off: each body is held whole first"},
    {"RangeAction", "pass or block a partial response (206) the scan would change"},
};
inline constexpr auto kDirectives = [] {
  std::array<DirectiveInfo, std::size(kGatewayDirectives) + std::size(host::kHostSettings)> all{};
  size_t at = 0;
  for (const DirectiveInfo& own : kGatewayDirectives) all[at++] = own;
  for (const host::HostSettingInfo& setting : host::kHostSettings) all[at++] = {setting.Directive, setting.Help};
  return all;
}();

}  // namespace zema::icap

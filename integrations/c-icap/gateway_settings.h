// The service's configuration: the host library's part (rules, plug-in, policy) and the gateway's own
// (how much of a body is held, decoding limits, and what to do with bodies that cannot be scanned).
// Filled from the zema.* directives of c-icap.conf, one directive at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content_coding.h"
#include "host_config.h"

namespace zema::icap {

// What happens to a response that cannot be scanned: delivered as it came, or replaced by an error page.
enum class Unscannable { Pass, Block };

struct GatewaySettings {
  uint64_t MaxBodySize = 8u << 20;  // encoded bytes held for one response
  Unscannable OnOversize = Unscannable::Pass;
  DecodeLimits Limits;
  Unscannable OnLimit = Unscannable::Block;    // decoding bomb: over MaxDecodedSize or MaxRatio
  Unscannable OnCorrupt = Unscannable::Block;  // a broken stream or a coding we cannot decode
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

// The directive names ApplyDirective knows, with a line of help each, for c-icap's table.
struct DirectiveInfo {
  const char* Name;
  const char* Help;
};
[[nodiscard]] const std::vector<DirectiveInfo>& Directives();

}  // namespace zema::icap

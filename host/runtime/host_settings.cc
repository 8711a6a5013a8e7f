/*
 * Looks settings up by name or directive in the kHostSettings table and writes their parsed text
 * values into a HostConfig. A front door finds the entry first, then passes it with the value to
 * ApplyHostSetting, which checks the range. LimitSetting goes the other way, from a limit that was
 * hit to the setting that controls it.
 */
#include "runtime/host_settings.h"

#include "runtime/setting_values.h"
#include "too_large/too_large.h"

namespace zema::host {
namespace {

// A count limit's range: a depth or attribute limit of 0 would scan nothing.
constexpr uint64_t kMaxCount = uint64_t{1} << 20;
constexpr uint64_t kMaxSrcdocDepth = 32;

// Leaves out untouched on failure. With min 1, "0" parses but is refused with "expects a count
// from 1 to 1048576". The cast loses nothing, as both maxima used here fit in 32 bits.
bool Count(std::string_view value, uint64_t min, uint64_t max, uint32_t& out, std::string& error) {
  uint64_t number = 0;
  if (!ParseNumber(value, max, number) || number < min) {
    error = "expects a count from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  out = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

// The result is dereferenced without a null check, so each name here must match an entry in
// kHostSettings exactly.
const HostSettingInfo& LimitSetting(LimitKind kind) {
  const char* name = "max-document-size";
  switch (kind) {
    case LimitKind::DocumentSize: break;
    case LimitKind::Depth: name = "max-depth"; break;
    case LimitKind::Attributes: name = "max-attributes"; break;
    case LimitKind::SrcdocDepth: name = "max-srcdoc-depth"; break;
  }
  return *FindHostSetting(name);
}

const HostSettingInfo* FindHostSetting(std::string_view name) {
  for (const HostSettingInfo& setting : kHostSettings)
    if (name == setting.Name) return &setting;
  return nullptr;
}

const HostSettingInfo* FindHostDirective(std::string_view directive) {
  for (const HostSettingInfo& setting : kHostSettings)
    if (directive == setting.Directive) return &setting;
  return nullptr;
}

// On a bad value, error says only what was expected, not which setting it was for. A new table
// entry needs its own branch: a key that matches none returns true and changes nothing.
bool ApplyHostSetting(HostConfig& config, const HostSettingInfo& setting, std::string_view value, std::string& error) {
  const std::string_view key = setting.Name;
  ScanSettings& s = config.Settings;
  bool ok = true;
  if (key == "plugin") {
    ok = !value.empty();
    if (ok) config.PluginPath = std::string(value);
    else error = "expects a file";
  } else if (key == "remove-scripts" || key == "scan") {
    ok = ParseBool(value, key == "scan" ? s.Scan : s.RemoveScripts);
    if (!ok) error = "expects yes or no (on, off, true, false, 1, 0)";
  } else if (key == "exempt-mask") {
    uint64_t mask = 0;
    // The UINT32_MAX bound keeps the cast below from dropping bits.
    ok = ParseNumber(value, UINT32_MAX, mask);
    if (ok) s.ExemptMask = static_cast<uint32_t>(mask);
    else error = "expects a 32-bit mask (decimal or 0x hexadecimal)";
  } else if (key == "too-large") {
    std::optional<TooLargePolicy> policy = ParseTooLargePolicy(value);
    ok = policy.has_value();
    if (ok) s.TooLarge = *policy;
    else error = "expects windows, block or pass";
  } else if (key == "max-document-size") {
    ok = ParseSize(value, kMaxDocumentSize, s.Limits.MaxDocumentBytes);
    if (!ok) error = "expects " + SizeExpectation(kMaxDocumentSize);
  } else if (key == "max-depth") {
    ok = Count(value, 1, kMaxCount, s.Limits.MaxDepth, error);
  } else if (key == "max-attributes") {
    ok = Count(value, 1, kMaxCount, s.Limits.MaxAttributes, error);
  } else if (key == "max-srcdoc-depth") {
    // Unlike the other two counts, 0 is accepted here.
    ok = Count(value, 0, kMaxSrcdocDepth, s.Limits.MaxSrcdocDepth, error);
  }
  return ok;
}

}  // namespace zema::host

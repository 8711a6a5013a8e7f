// Every host setting by name, and the one applier from a name and a value to HostConfig. Each front
// door spells the names its own way: zema-scan and the milter as "--NAME" options (the milter's file as
// "NAME VALUE"), c-icap.conf as "zema.Directive". Rules stay with each door, which knows how its list
// of them is given.
#pragma once

#include <string>
#include <string_view>

#include "runtime/host_config.h"

namespace zema::host {

struct HostSettingInfo {
  const char* Name;       // "max-depth": zema-scan's and the milter's spelling
  const char* Directive;  // "MaxDepth": the c-icap service's
  const char* Values;     // "N", "yes|no", "windows|block|pass"
  const char* Help;       // one line, without a default
};

inline constexpr HostSettingInfo kHostSettings[] = {
    {"plugin", "PluginPath", "PATH", "the plug-in library (default: the installed one)"},
    {"remove-scripts", "RemoveScripts", "yes|no", "the policy removes every script block (default no)"},
    {"exempt-mask", "ExemptMask", "M", "CategoryMask of the policy's exemption record (default: no record)"},
    {"scan", "Scan", "yes|no", "hand literals to the scanner (default yes; no: the policy alone)"},
    {"too-large", "TooLarge", "windows|block|pass",
     "script blocks of 20480 bytes or more: scanned in windows (default), blanked, or passed"},
    {"max-document-size", "MaxDocumentSize", "N[K|M|G]", "larger documents are not scanned (default 64M)"},
    {"max-depth", "MaxDepth", "N", "nested elements whose namespace is tracked (default 512)"},
    {"max-attributes", "MaxAttributes", "N", "attributes examined per tag (default 256)"},
    {"max-srcdoc-depth", "MaxSrcdocDepth", "N",
     "srcdoc and data: frames in frames scanned; deeper ones are blanked (default 3)"},
};

// The document size a door may allow: the plug-in addresses a document with 32-bit offsets.
inline constexpr uint64_t kMaxDocumentSize = (uint64_t{1} << 31) - 1;

// The setting that sets a limit, for the door to name it in its own spelling.
[[nodiscard]] const HostSettingInfo& LimitSetting(LimitKind kind);

// The setting of that name ("max-depth") or directive ("MaxDepth"); null for any other.
[[nodiscard]] const HostSettingInfo* FindHostSetting(std::string_view name);
[[nodiscard]] const HostSettingInfo* FindHostDirective(std::string_view directive);

// Applies one setting. On a bad value false, and error says what the value should have been, for the
// door to put its own spelling of the name in front.
[[nodiscard]] bool ApplyHostSetting(HostConfig& config, const HostSettingInfo& setting, std::string_view value,
                                    std::string& error);

}  // namespace zema::host

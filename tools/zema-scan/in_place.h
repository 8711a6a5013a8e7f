// --in-place: a changed document replaces its file atomically, and the file stays what it was to
// everything else: owner, group, mode and extended attributes (ACLs and security labels among them)
// are carried over to the replacement where the process may set them. A symbolic link is refused
// unless followSymlinks, and then its target is replaced, the link left as it is. A file with other
// hard links is refused unless breakHardlinks, since a new file under this name leaves the other
// names with the old content.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zema::scan {

struct InPlaceRules {
  bool FollowSymlinks = false;
  bool BreakHardlinks = false;
};

// On failure returns false, error naming the path and the cause, and the file is left as it was. On
// success notes holds one message for each property that could not be kept (the file was replaced).
[[nodiscard]] bool ReplaceInPlace(const std::string& path, std::span<const uint8_t> bytes, const InPlaceRules& rules,
                                  std::string& error, std::vector<std::string>& notes);

}  // namespace zema::scan

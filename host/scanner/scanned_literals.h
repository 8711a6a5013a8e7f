// The distinct literals of one block that have been matched already, so that a repeat is not handed
// to the engine again: its answer depends only on the bytes, and each of its scans has a fixed cost
// (a match notebook, a VM stack and the module table made and dropped again). A fifth of the literals
// of bench/scan/peers.sh's pages repeat an earlier one of their block. The work per literal is
// bounded whatever the bytes: a lookup compares at most kProbes entries and the table stops growing at
// kMaxEntries, so literals made to collide only lose the saving, never a scan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zema::host {

class ScannedLiterals {
 public:
  // True when the literal was noted before; else notes it (when there is room) and gives false.
  [[nodiscard]] bool NoteOrFind(std::string_view literal);

 private:
  static constexpr size_t kProbes = 8;
  static constexpr size_t kMaxEntries = size_t{1} << 15;
  static constexpr uint32_t kEmpty = UINT32_MAX;

  struct Entry {
    uint64_t Hash = 0;
    uint32_t Offset = kEmpty;  // into Bytes_
    uint32_t Length = 0;
  };

  [[nodiscard]] std::string_view Text(const Entry& entry) const { return {Bytes_.data() + entry.Offset, entry.Length}; }
  // Places the entry within kProbes slots of its hash; false when they are all taken.
  bool Place(const Entry& entry);
  void Grow();

  std::string Bytes_;          // the noted literals, one after another
  std::vector<Entry> Table_;   // open addressing; a power of two long, or empty before the first note
  size_t Used_ = 0;
};

}  // namespace zema::host

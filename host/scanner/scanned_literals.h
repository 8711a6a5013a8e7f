// Literals the engine found nothing in, so that a repeat is not handed to it again: its answer depends
// only on the bytes and the rules, and each of its scans has a fixed cost (a match notebook, a VM stack
// and the module table made and dropped again, four allocations that take the allocator's locks once
// a process has threads). The work per literal is bounded whatever the bytes: a lookup compares at
// most kProbes entries, and past kMaxEntries entries or kMaxBytes bytes the table starts again, so
// literals made to collide or to fill it only lose the saving, never a scan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zema::host {

class ScannedLiterals {
 public:
  [[nodiscard]] bool Find(std::string_view literal) const;
  // Only for a literal whose every view the engine scanned to the end and found nothing in.
  void Note(std::string_view literal);

 private:
  static constexpr size_t kProbes = 8;
  static constexpr size_t kMaxEntries = size_t{1} << 15;
  static constexpr size_t kMaxBytes = size_t{1} << 20;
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

  std::string Bytes_;         // the noted literals, one after another
  std::vector<Entry> Table_;  // open addressing; a power of two long, or empty before the first note
  size_t Used_ = 0;
};

}  // namespace zema::host

#include "scanner/scanned_literals.h"

#include <functional>
#include <limits>

namespace zema::host {

bool ScannedLiterals::Place(const Entry& entry) {
  const size_t mask = Table_.size() - 1;
  for (size_t probe = 0; probe < kProbes; ++probe) {
    Entry& slot = Table_[(entry.Hash + probe) & mask];
    if (slot.Offset == kEmpty) {
      slot = entry;
      ++Used_;
      return true;
    }
  }
  return false;
}

void ScannedLiterals::Grow() {
  std::vector<Entry> old = std::move(Table_);
  Table_.assign(old.empty() ? 64 : 2 * old.size(), Entry{});
  Used_ = 0;
  for (const Entry& entry : old)
    if (entry.Offset != kEmpty) (void)Place(entry);  // one that finds no slot now is matched again if it comes
}

bool ScannedLiterals::NoteOrFind(std::string_view literal) {
  const uint64_t hash = std::hash<std::string_view>{}(literal);
  if (!Table_.empty()) {
    const size_t mask = Table_.size() - 1;
    for (size_t probe = 0; probe < kProbes; ++probe) {
      const Entry& slot = Table_[(hash + probe) & mask];
      if (slot.Offset == kEmpty) break;
      if (slot.Hash == hash && Text(slot) == literal) return true;
    }
  }
  if (Used_ >= kMaxEntries || Bytes_.size() + literal.size() >= std::numeric_limits<uint32_t>::max()) return false;
  if (2 * (Used_ + 1) > Table_.size()) Grow();
  if (Place({hash, static_cast<uint32_t>(Bytes_.size()), static_cast<uint32_t>(literal.size())})) Bytes_.append(literal);
  return false;
}

}  // namespace zema::host

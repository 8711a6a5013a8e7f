/*
 * Keeps the bytes of noted literals in one string and finds them through a hash table with linear
 * probing. Entries are never removed one by one, so an empty slot proves that a literal is absent.
 */
#include "scanner/scanned_literals.h"

#include <functional>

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
    if (entry.Offset != kEmpty) (void)Place(entry);  // one that finds no slot now is scanned again if it comes
}

bool ScannedLiterals::Find(std::string_view literal) const {
  if (Table_.empty()) return false;
  const uint64_t hash = std::hash<std::string_view>{}(literal);
  const size_t mask = Table_.size() - 1;
  for (size_t probe = 0; probe < kProbes; ++probe) {
    const Entry& slot = Table_[(hash + probe) & mask];
    if (slot.Offset == kEmpty) return false;
    if (slot.Hash == hash && Text(slot) == literal) return true;
  }
  return false;
}

void ScannedLiterals::Note(std::string_view literal) {
  if (literal.size() > kMaxBytes) return;
  // Both go together, since the entries hold offsets into Bytes_.
  if (Used_ >= kMaxEntries || Bytes_.size() + literal.size() > kMaxBytes) {
    Bytes_.clear();
    Table_.clear();
    Used_ = 0;
  }
  // The table stays at most half full: with 64 slots the 33rd entry doubles it.
  if (2 * (Used_ + 1) > Table_.size()) Grow();
  const uint64_t hash = std::hash<std::string_view>{}(literal);
  // The offset is taken before the append, and an entry that finds no slot leaves no bytes behind.
  if (Place({hash, static_cast<uint32_t>(Bytes_.size()), static_cast<uint32_t>(literal.size())})) Bytes_.append(literal);
}

}  // namespace zema::host

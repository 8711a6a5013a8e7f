#include "runtime/stream_scanner.h"

#include <algorithm>
#include <limits>

namespace zema::host {

StreamScanner::StreamScanner(FileScanner& worker, size_t replayLimit) : Worker_(worker), ReplayLimit_(replayLimit) {
  for (auto& reading : Readings_) reading = std::make_unique<StreamReading>(worker);
}

void StreamScanner::Begin(const DocumentClass& document) {
  Class_ = document;
  Class_.SniffBinary = false;
  for (size_t k = 0; k < kReadings; ++k) Readings_[k]->Begin(document, k == 0);
  SentHash_ = {};
  Chained_ = Diverged_ = ReadOtherWay_ = false;
  Replay_.clear();
  ReplayBytes_ = AlreadySent_ = 0;
  Outcome_ = {};
}

size_t StreamScanner::Held() const {
  size_t held = 0;
  for (const auto& reading : Readings_) held += reading->Held();
  return held;
}

void StreamScanner::Feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  if (bytes.empty()) return;
  Between_[0].clear();
  Readings_[0]->Feed(bytes, Between_[0]);
  Pass(Between_[0], false, out);
  NoteUnscanned();
}

void StreamScanner::Pass(std::vector<uint8_t>& bytes, bool end, std::vector<uint8_t>& out) {
  // A reading read whole hands on what Scan gives, read again already: the readings after it stay out.
  if (Readings_[0]->ReadsWhole()) {
    Send(bytes, out);
    return;
  }
  if (!Chained_) {
    // Nothing changed yet: what the first reading hands on is what the others would.
    if (!Readings_[0]->Reshaped() && (end || ReplayBytes_ + bytes.size() <= ReplayLimit_)) {
      if (!end) Keep(bytes);
      Send(bytes, out);
      return;
    }
    StartChain(out);
  }
  std::vector<uint8_t>* in = &bytes;
  for (size_t k = 1; k < kReadings && !Readings_[k - 1]->ReadsWhole(); ++k) {
    Between_[k].clear();
    // Until the reading before changes a byte, this one reads what it read: the same carriers, decided.
    Readings_[k]->Feed(*in, Between_[k], !Readings_[k - 1]->Reshaped());
    if (end) Readings_[k]->Finish(Between_[k], !Readings_[k - 1]->Reshaped());
    in = &Between_[k];
  }
  Deliver(*in, out);
}

void StreamScanner::Deliver(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  // What the last reading gives first was sent before it started; it must be those bytes, or the
  // rest would not follow what the client has (it is then held back, the page not scanned).
  if (Diverged_) return;
  const size_t skip = static_cast<size_t>(std::min<uint64_t>(AlreadySent_, bytes.size()));
  if (skip > 0) {
    for (size_t i = 0; i < skip && !Diverged_; ++i) {
      const uint64_t at = ReplayBytes_ - AlreadySent_ + i;
      Diverged_ = bytes[i] != Replay_[static_cast<size_t>(at / kKeptBlock)][static_cast<size_t>(at % kKeptBlock)];
    }
    AlreadySent_ -= skip;
    if (AlreadySent_ == 0) Replay_ = {};
    if (Diverged_) return;
  }
  Send(bytes.subspan(skip), out);
}

void StreamScanner::StartChain(std::vector<uint8_t>& out) {
  Chained_ = true;
  AlreadySent_ = ReplayBytes_;
  // A block at a time, so that no reading's buffers grow to the whole of it. (Between_[0] holds the
  // first reading's newest bytes, which follow.)
  // Deliver gives the blocks back once the last reading has handed all of them on.
  for (size_t b = 0; b < Replay_.size(); ++b) {
    std::vector<uint8_t>* in = &Replay_[b];
    for (size_t k = 1; k < kReadings && !Readings_[k - 1]->ReadsWhole(); ++k) {
      Between_[k].clear();
      Readings_[k]->Feed(*in, Between_[k], true);  // the first reading's bytes, unchanged
      in = &Between_[k];
    }
    Deliver(*in, out);
  }
}

void StreamScanner::Keep(std::span<const uint8_t> bytes) {
  ReplayBytes_ += bytes.size();
  while (!bytes.empty()) {
    if (Replay_.empty() || Replay_.back().size() == kKeptBlock) Replay_.emplace_back().reserve(kKeptBlock);
    const size_t n = std::min(bytes.size(), kKeptBlock - Replay_.back().size());
    Replay_.back().insert(Replay_.back().end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
  }
}

void StreamScanner::Send(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  if (Readings_[0]->Undeclared()) SentHash_.Add(bytes);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The readings that took part: up to the first read whole.
void StreamScanner::NoteUnscanned() {
  Outcome_.Unscanned.clear();
  size_t last = 0;
  for (size_t k = 0; k < Active(); ++k) {
    last = k;
    if (Outcome_.Unscanned.empty()) Outcome_.Unscanned = Readings_[k]->Outcome().Unscanned;
    if (Readings_[k]->ReadsWhole()) break;
  }
  const auto whole = static_cast<int32_t>(std::min<uint64_t>(DocumentBytes(), std::numeric_limits<int32_t>::max()));
  if (last + 1 == kReadings && Readings_[last]->Reshaped()) {
    // Still reading differently: not a page this scan can vouch for.
    Outcome_.Unscanned.push_back({0, whole, CarrierKind::Script, "the page reads differently after filtering"});
  }
  if (Diverged_) Outcome_.Unscanned.push_back({0, whole, CarrierKind::Script, kDiverged});
}

void StreamScanner::Finish(std::vector<uint8_t>& out) {
  Between_[0].clear();
  Readings_[0]->Finish(Between_[0]);
  if (std::optional<std::vector<uint8_t>> page = Readings_[0]->SecondReading()) {
    // Read both ways, as Scan reads it: what was sent must be the start of that reading. What the
    // later readings hold was never sent, and Scan's reading has it.
    FileOutcome whole = Worker_.Scan(std::move(*page), Class_);
    const uint64_t sent = SentHash_.Length();
    bool agrees = whole.Filtered.size() >= sent;
    if (agrees) {
      StreamHash reading;
      reading.Add(std::span<const uint8_t>(whole.Filtered).first(sent));
      agrees = reading.Value() == SentHash_.Value();
    }
    if (agrees) {
      out.insert(out.end(), whole.Filtered.begin() + static_cast<std::ptrdiff_t>(sent), whole.Filtered.end());
      whole.Filtered = {};
      Outcome_ = std::move(whole);
      return;
    }
    Merge();
    // Never passed as clean: the rest is held back and the page counts as not scanned.
    ReadOtherWay_ = true;
    Outcome_.Unscanned.push_back({0, static_cast<int32_t>(std::min<uint64_t>(DocumentBytes(), INT32_MAX)),
                                  CarrierKind::Script, StreamReading::kReadOtherWay});
    return;
  }
  Pass(Between_[0], true, out);
  Merge();
}

void StreamScanner::Merge() {
  // As Scan counts a page read again: the first reading's counts; a later reading's failures when
  // none came before, its limits, and its reports (a removal by policy once) when it changed the page.
  NoteUnscanned();
  std::vector<UnscannedBlock> unscanned = std::move(Outcome_.Unscanned);
  Outcome_ = std::move(Readings_[0]->Outcome());
  Outcome_.Unscanned = std::move(unscanned);
  for (size_t k = 1; k < Active() && !Readings_[k - 1]->ReadsWhole(); ++k) {
    const FileOutcome& again = Readings_[k]->Outcome();
    for (LimitKind limit : again.Limits) Worker_.NoteLimitHit(Outcome_, limit);
    if (!Readings_[k]->Reshaped()) continue;
    Outcome_.Changed = true;
    for (const BlockReport& report : again.Reports)
      if (report.Action != BlockAction::Removed) Outcome_.Reports.push_back(report);
  }
}

}  // namespace zema::host

#include "runtime/stream_scanner.h"

#include <algorithm>
#include <limits>

namespace zema::host {

StreamScanner::StreamScanner(FileScanner& worker) : Worker_(worker) {
  for (auto& reading : Readings_) reading = std::make_unique<StreamReading>(worker);
}

void StreamScanner::Begin(const DocumentClass& document) {
  Class_ = document;
  Class_.SniffBinary = false;
  for (size_t k = 0; k < kReadings; ++k) Readings_[k]->Begin(document, k == 0);
  SentBytes_ = 0;
  SentHash_ = {};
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
  Pass(0, Between_[0], false, out);
  NoteUnscanned();
}

void StreamScanner::Pass(size_t from, std::vector<uint8_t>& bytes, bool end, std::vector<uint8_t>& out) {
  std::vector<uint8_t>* in = &bytes;
  // A reading read whole hands on what Scan gives, read again already: the readings after it stay out.
  for (size_t k = from + 1; k < kReadings && !Readings_[k - 1]->ReadsWhole(); ++k) {
    Between_[k].clear();
    // Until the reading before changes a byte, this one reads what it read: the same carriers, decided.
    Readings_[k]->Feed(*in, Between_[k], !Readings_[k - 1]->Reshaped());
    if (end) Readings_[k]->Finish(Between_[k], !Readings_[k - 1]->Reshaped());
    in = &Between_[k];
  }
  Send(*in, out);
}

void StreamScanner::Send(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  if (Readings_[0]->Undeclared()) {
    SentBytes_ += bytes.size();
    SentHash_.Add(bytes);
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The readings that took part: up to the first read whole.
void StreamScanner::NoteUnscanned() {
  Outcome_.Unscanned.clear();
  size_t last = 0;
  for (size_t k = 0; k < kReadings; ++k) {
    last = k;
    if (Outcome_.Unscanned.empty()) Outcome_.Unscanned = Readings_[k]->Outcome().Unscanned;
    if (Readings_[k]->ReadsWhole()) break;
  }
  if (last + 1 == kReadings && Readings_[last]->Reshaped()) {
    // Still reading differently: not a page this scan can vouch for.
    const auto whole = static_cast<int32_t>(
        std::min<uint64_t>(Readings_[last]->DocumentBytes(), std::numeric_limits<int32_t>::max()));
    Outcome_.Unscanned.push_back({0, whole, CarrierKind::Script, "the page reads differently after filtering"});
  }
}

void StreamScanner::Finish(std::vector<uint8_t>& out) {
  Between_[0].clear();
  Readings_[0]->Finish(Between_[0]);
  if (std::optional<std::vector<uint8_t>> page = Readings_[0]->SecondReading()) {
    // Read both ways, as Scan reads it: what was sent must be the start of that reading. What the
    // later readings hold was never sent, and Scan's reading has it.
    FileOutcome whole = Worker_.Scan(std::move(*page), Class_);
    bool agrees = whole.Filtered.size() >= SentBytes_;
    if (agrees) {
      StreamHash reading;
      reading.Add(std::span<const uint8_t>(whole.Filtered).first(SentBytes_));
      agrees = reading.Value() == SentHash_.Value();
    }
    if (agrees) {
      out.insert(out.end(), whole.Filtered.begin() + static_cast<std::ptrdiff_t>(SentBytes_), whole.Filtered.end());
      whole.Filtered = {};
      Outcome_ = std::move(whole);
      return;
    }
    Merge();
    // Never passed as clean: the rest is held back and the page counts as not scanned.
    Outcome_.Unscanned.push_back({0, static_cast<int32_t>(std::min<uint64_t>(DocumentBytes(), INT32_MAX)),
                                  CarrierKind::Script,
                                  "a page without a declared charset read another way once part of it was sent"});
    return;
  }
  Pass(0, Between_[0], true, out);
  Merge();
}

void StreamScanner::Merge() {
  // As Scan counts a page read again: the first reading's counts; a later reading's failures when
  // none came before, its limits, and its reports (a removal by policy once) when it changed the page.
  NoteUnscanned();
  std::vector<UnscannedBlock> unscanned = std::move(Outcome_.Unscanned);
  Outcome_ = std::move(Readings_[0]->Outcome());
  Outcome_.Unscanned = std::move(unscanned);
  for (size_t k = 1; k < kReadings && !Readings_[k - 1]->ReadsWhole(); ++k) {
    const FileOutcome& again = Readings_[k]->Outcome();
    for (LimitKind limit : again.Limits) Worker_.NoteLimitHit(Outcome_, limit);
    if (!Readings_[k]->Reshaped()) continue;
    Outcome_.Changed = true;
    for (const BlockReport& report : again.Reports)
      if (report.Action != BlockAction::Removed) Outcome_.Reports.push_back(report);
  }
}

}  // namespace zema::host

/*
 * Carries a body from decoder through scanner to encoder, piece by piece. Begin must come first,
 * then Feed for each piece and Finish once; Release takes the place of Finish after a failure. Two
 * flags delay the stream scanner's start: Sniffing_ while the first bytes are gathered in Head_,
 * and Whole_ while the document is gathered in Kept_. Whichever step clears the last of them
 * starts the scanner.
 */
#include "response_stream.h"

#include <algorithm>
#include <new>

namespace zema::icap {
namespace {

// The first bytes libmagic judges an undeclared body by.
constexpr size_t kSniffBytes = 4096;

}  // namespace

ResponseStream::ResponseStream(host::FileScanner& worker, const GatewaySettings& settings, size_t replayLimit)
    : Scanner_(worker, replayLimit), Worker_(worker), Settings_(settings) {}

bool ResponseStream::Begin(const host::DocumentClass& document, std::string_view contentEncoding, bool whole) {
  Class_ = document;
  Whole_ = whole;
  std::optional<std::vector<ContentCoding>> codings = ParseContentEncodings(contentEncoding);
  if (!codings) {
    Fail(DecodeStatus::Corrupt, "unknown content coding \"" + std::string(contentEncoding) + "\"");
    return false;
  }
  Codings_ = std::move(*codings);
  Decoder_ = std::make_unique<StreamDecoder>(Codings_, Settings_.Limits);
  // The sniffing is taken over from the scanner, because only this class holds the encoded bytes
  // that a binary body must be sent as.
  Sniffing_ = Class_.SniffBinary;
  Class_.SniffBinary = false;
  if (!Sniffing_ && !Whole_) Scanner_.Begin(Class_);
  return true;
}

// Writes no output: later Feed and Finish calls return this state at once, and what is held waits
// for Release.
ResponseStream::State ResponseStream::Fail(DecodeStatus status, std::string problem) {
  State_ = State::Unscannable;
  OverLimit_ = status == DecodeStatus::OverLimit;
  Problem_ = std::move(problem);
  return State_;
}

void ResponseStream::Encode(std::span<const uint8_t> document, bool end, std::vector<uint8_t>& out) {
  if (Codings_.empty()) {
    out.insert(out.end(), document.begin(), document.end());
    return;
  }
  // Made at first use, since the decoder can tell RawDeflate from Deflate only after reading some
  // of the body.
  if (!Encoder_) Encoder_ = std::make_unique<StreamEncoder>(Decoder_->Codings());
  // The codec libraries fail only for want of memory.
  if (!Encoder_->Feed(document, out) || (end && !Encoder_->Finish(out))) throw std::bad_alloc();
}

void ResponseStream::Scan(std::span<const uint8_t> decoded, std::vector<uint8_t>& out) {
  // Also keeps the encoder from being made before the decoder has produced anything.
  if (decoded.empty()) return;
  if (Whole_) {
    Kept_.insert(Kept_.end(), decoded.begin(), decoded.end());
    // With a document limit of 256 KiB or more, 262144 bytes are still kept and one more switches
    // to streaming. Stream clears Whole_ before it calls Scan again, so the recursion ends there.
    if (Kept_.size() > std::min<uint64_t>(kWholeBytes, Worker_.Settings().Limits.MaxDocumentBytes)) Stream(out);
    return;
  }
  if (Codings_.empty()) {
    Scanner_.Feed(decoded, out);
    return;
  }
  std::vector<uint8_t> ready;
  Scanner_.Feed(decoded, ready);
  Encode(ready, false, out);
}

ResponseStream::State ResponseStream::Sniff(std::vector<uint8_t>& out, bool end) {
  if (Head_.size() < kSniffBytes && !end) return State_;
  // Cleared before Scan: if the head overflows Kept_, Stream would otherwise return without
  // starting the scanner.
  Sniffing_ = false;
  if (std::optional<std::string> binary = Worker_.KnownBinaryType(Head_)) {
    out.insert(out.end(), Original_.begin(), Original_.end());
    State_ = State::Skipped;
    Problem_ = "no Content-Type, and the body is " + *binary;
  } else {
    if (!Whole_) Scanner_.Begin(Class_);
    Scan(Head_, out);
  }
  Head_ = {};
  Original_ = {};
  return State_;
}

ResponseStream::State ResponseStream::Feed(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  if (State_ == State::Skipped) {
    out.insert(out.end(), in.begin(), in.end());
    return State_;
  }
  if (State_ != State::Scanning) return State_;
  Decoded_.clear();
  if (DecodeStatus status = Decoder_->Feed(in, Decoded_); status != DecodeStatus::Ok)
    return Fail(status, Decoder_->Error());
  if (Sniffing_) {
    // Both forms are kept until the verdict: Original_ goes out for a binary body, Head_ is
    // scanned for a page.
    Original_.insert(Original_.end(), in.begin(), in.end());
    Head_.insert(Head_.end(), Decoded_.begin(), Decoded_.end());
    return Sniff(out, false);
  }
  Scan(Decoded_, out);
  return State_;
}

ResponseStream::State ResponseStream::Finish(std::vector<uint8_t>& out) {
  if (State_ != State::Scanning) return State_;
  Decoded_.clear();
  if (DecodeStatus status = Decoder_->Finish(Decoded_); status != DecodeStatus::Ok)
    return Fail(status, Decoder_->Error());
  if (Sniffing_) {
    Head_.insert(Head_.end(), Decoded_.begin(), Decoded_.end());
    // A body under 4096 decoded bytes is judged only now. If skipped, its original bytes are
    // already in out, and encoding anything more would corrupt it.
    if (Sniff(out, true) == State::Skipped) return State_;
  } else {
    Scan(Decoded_, out);
  }
  std::vector<uint8_t> rest;
  if (Whole_) {
    Scanned_ = Worker_.Scan(std::move(Kept_), Class_);
    Kept_ = {};
    // Only the filtered bytes are taken; the rest of Scanned_ stays to answer Outcome().
    rest = std::move(Scanned_->Filtered);
    Scanned_->Filtered = {};
  } else {
    Scanner_.Finish(rest);
  }
  // Called even when rest is empty, because the codings still have to be ended.
  Encode(rest, true, out);
  return State_;
}

ResponseStream::State ResponseStream::Stream(std::vector<uint8_t>& out) {
  if (!Whole_ || State_ != State::Scanning) return State_;
  Whole_ = false;
  if (Sniffing_) return State_;  // the scanner begins once the head is sniffed
  Scanner_.Begin(Class_);
  std::vector<uint8_t> kept = std::move(Kept_);
  Kept_ = {};
  Scan(kept, out);
  return State_;
}

void ResponseStream::Release(std::vector<uint8_t>& out) {
  std::vector<uint8_t> held;
  // A body still being sniffed never started the scanner, so its head goes out directly; one kept
  // whole has to start it here before Finish can be called.
  if (Whole_ && !Sniffing_) {
    // What was kept, scanned as the stream scanner would have held it.
    Scanner_.Begin(Class_);
    Scanner_.Feed(Kept_, held);
    Kept_ = {};
    Whole_ = false;
  }
  if (Sniffing_) held = std::move(Head_);
  else Scanner_.Finish(held);  // the part it holds, its carriers scanned
  Encode(held, true, out);
}

}  // namespace zema::icap

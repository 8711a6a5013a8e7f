#include "runtime/stream_reading.h"

#include <algorithm>

#include "document/page_text.h"
#include "text/utf_text.h"

namespace zema::host {

StreamReading::StreamReading(FileScanner& worker)
    : Worker_(worker),
      Collector_([&worker](const std::string& type) { return worker.Plugin().AcceptsMimeType(type); }),
      Finder_(Collector_, FinderLimits{worker.Settings().Limits.MaxDepth, worker.Settings().Limits.MaxAttributes}) {}

void StreamReading::Begin(const DocumentClass& document, bool first) {
  Class_ = document;
  Class_.SniffBinary = false;
  Label_ = document.Encoding;
  Encoding_.reset();
  Whole_ = false;
  Undeclared_ = LateEscape_ = Reshaped_ = false;
  FirstReading_ = first;
  PageDropped_ = !first;  // a later reading keeps only what an escape may start with
  Page_.clear();
  First_.clear();
  Finder_.Reset();
  Collector_.Reset();
  Fed_ = HeldStart_ = 0;
  Held_.clear();
  HeldUsed_ = 0;
  Edits_.clear();
  Text_.clear();
  Map_.clear();
  MapStart_ = TextFed_ = Units_ = 0;
  OddByte_.reset();
  High_.reset();
  Outcome_ = {};
  Reports_.clear();
}

void StreamReading::Feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, bool known) {
  if (bytes.empty()) return;
  Fed_ += bytes.size();
  if (Held_.size() == HeldUsed_) {
    Held_.clear();
    HeldUsed_ = 0;
  } else if (HeldUsed_ > 0 && HeldUsed_ >= Held_.size() / 2) {
    Held_.erase(Held_.begin(), Held_.begin() + static_cast<std::ptrdiff_t>(HeldUsed_));
    HeldUsed_ = 0;
  }
  Held_.insert(Held_.end(), bytes.begin(), bytes.end());
  if (Class_.Kind != DocumentKind::Html) return;  // one carrier, or XML: decided at the end
  if (!Encoding_) {
    First_.insert(First_.end(), bytes.begin(), bytes.end());
    if (First_.size() < kPrescanBytes) return;
    Decide(First_);
    if (Whole_) return;
    bytes = First_;
  }
  if (Whole_) return;
  if (Undeclared_ && !LateEscape_) {
    // An escape may straddle two pieces: the page's last two bytes so far are looked at again.
    const size_t from = Page_.size() >= 2 ? Page_.size() - 2 : 0;
    Page_.insert(Page_.end(), bytes.begin(), bytes.end());
    LateEscape_ = HasIso2022JpEscapes(std::span<const uint8_t>(Page_).subspan(from));
    if (!LateEscape_ && (PageDropped_ || Page_.size() > kSecondReading)) {
      Page_.erase(Page_.begin(), Page_.end() - static_cast<std::ptrdiff_t>(std::min<size_t>(2, Page_.size())));
      if (!PageDropped_) Page_.shrink_to_fit();  // only what an escape may start with is left
      PageDropped_ = true;
    }
  } else if (Undeclared_ && !PageDropped_) {
    Page_.insert(Page_.end(), bytes.begin(), bytes.end());
  }
  FeedText(bytes);
  TakeCarriers(known);
  if (!LateEscape_) Emit(DocumentOffset(Finder_.Settled()), out);
  if (*Encoding_ != TextEncoding::Bytes) {
    // The map is needed from the first byte a later carrier may start at.
    const uint64_t keep = std::min(Finder_.Settled(), TextFed_);
    Map_.erase(Map_.begin(), Map_.begin() + static_cast<std::ptrdiff_t>(keep - MapStart_));
    MapStart_ = keep;
  }
  if (!First_.empty()) First_ = {};
}

void StreamReading::Decide(std::span<const uint8_t> head) {
  // The encoding a browser picks from a mark, the label and the page's first 1024 bytes. UTF-16 is
  // read through a view made here as the page comes; the other encodings that need a conversion are
  // read whole, as Scan reads them.
  // An undeclared page with ISO-2022-JP's escapes gets a second reading, as Scan gives it; escapes
  // that first come after the prescan are read as bytes only.
  const PageText text = ReadPageText(head, false, Class_.Charset);
  Encoding_ = text.Encoding;
  Whole_ = text.Converted || (text.Undeclared && HasIso2022JpEscapes(head));
  Undeclared_ = !Whole_ && text.Undeclared && text.Encoding == TextEncoding::Bytes;
}

void StreamReading::FeedText(std::span<const uint8_t> document) {
  if (*Encoding_ == TextEncoding::Bytes) {
    Finder_.Feed(document);
    TextFed_ += document.size();
    return;
  }
  const bool big = *Encoding_ == TextEncoding::Utf16Be;
  Text_.clear();
  auto append = [&](char32_t c, uint64_t offset) {
    char buf[4];
    const size_t n = text::EncodeUtf8(text::IsScalarValue(c) ? c : text::kReplacement, buf);
    Text_.append(buf, n);
    // Every byte of one character maps to its first document byte, as DecodeUtf16 does.
    Map_.insert(Map_.end(), n, offset);
  };
  uint64_t at = Fed_ - document.size() - (OddByte_ ? 1 : 0);  // the document offset of the next unit
  size_t i = 0;
  while (i < document.size()) {
    uint8_t a, b;
    if (OddByte_) {
      a = *OddByte_;
      b = document[i++];
      OddByte_.reset();
    } else if (i + 1 < document.size()) {
      a = document[i];
      b = document[i + 1];
      i += 2;
    } else {
      OddByte_ = document[i++];
      break;
    }
    const uint16_t unit = big ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
    const uint64_t offset = at;
    at += 2;
    if (offset == 0 && unit == 0xFEFF) {  // the mark is not text
      Units_ = at;
      continue;
    }
    if (High_) {
      const uint16_t high = *High_;
      High_.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append(0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00), offset - 2);
        Units_ = at;
        continue;
      }
      append(text::kReplacement, offset - 2);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      High_ = unit;
      continue;
    }
    append(unit, offset);
    Units_ = at;
  }
  if (!High_) Units_ = at;
  Finder_.Feed({reinterpret_cast<const uint8_t*>(Text_.data()), Text_.size()});
  TextFed_ += Text_.size();
}

uint64_t StreamReading::DocumentOffset(uint64_t textOffset) const {
  if (*Encoding_ == TextEncoding::Bytes) return textOffset;
  if (textOffset >= TextFed_) return Units_;
  return Map_[textOffset - MapStart_];
}

void StreamReading::TakeCarriers(bool known) {
  std::vector<Carrier> carriers = Collector_.TakeCarriers();
  if (known) return;  // the reading before decided them, and left them as they are
  for (Carrier& carrier : carriers) {
    const uint64_t first = DocumentOffset(carrier.Offset);
    carrier.Length = DocumentOffset(carrier.Offset + carrier.Length) - first;
    carrier.Offset = first;
    ++Outcome_.Blocks;
    auto raw = std::span<const uint8_t>(Held_).subspan(HeldUsed_ + (carrier.Offset - HeldStart_), carrier.Length);
    std::optional<std::vector<uint8_t>> edit =
        Worker_.CarrierEdit(carrier, raw, {*Encoding_, false, false, Class_.Charset}, 0, nullptr, Outcome_, Reports_);
    if (!edit) continue;
    Edit e{carrier.Offset, carrier.Length, std::move(*edit)};
    auto place = std::upper_bound(Edits_.begin(), Edits_.end(), e, [](const Edit& a, const Edit& b) {
      return a.Offset != b.Offset ? a.Offset < b.Offset : a.Length > b.Length;
    });
    Edits_.insert(place, std::move(e));
  }
}

void StreamReading::Emit(uint64_t upTo, std::vector<uint8_t>& out) {
  auto copy = [&](uint64_t to) {
    const auto from = Held_.begin() + static_cast<std::ptrdiff_t>(HeldUsed_);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(to - HeldStart_));
    HeldUsed_ += static_cast<size_t>(to - HeldStart_);
    HeldStart_ = to;
  };
  size_t done = 0;
  for (; done < Edits_.size(); ++done) {
    const Edit& edit = Edits_[done];
    if (edit.Offset < HeldStart_) {
      // Inside an edit already written, which covers it; past its end (two readings' carriers
      // overlapping), the rest of its range goes too.
      if (edit.Offset + edit.Length > HeldStart_) {
        if (edit.Offset + edit.Length > upTo) break;
        const uint64_t skip = edit.Offset + edit.Length - HeldStart_;
        HeldUsed_ += static_cast<size_t>(skip);
        HeldStart_ += skip;
        Reshaped_ = true;
      }
      continue;
    }
    if (edit.Offset + edit.Length > upTo) break;
    copy(edit.Offset);
    const auto raw = Held_.begin() + static_cast<std::ptrdiff_t>(HeldUsed_);
    if (!std::equal(edit.Bytes.begin(), edit.Bytes.end(), raw, raw + static_cast<std::ptrdiff_t>(edit.Length)))
      Reshaped_ = true;
    out.insert(out.end(), edit.Bytes.begin(), edit.Bytes.end());
    HeldUsed_ += static_cast<size_t>(edit.Length);
    HeldStart_ += edit.Length;
    Outcome_.Changed = true;
  }
  Edits_.erase(Edits_.begin(), Edits_.begin() + static_cast<std::ptrdiff_t>(done));
  const uint64_t stop = Edits_.empty() ? upTo : std::min(upTo, Edits_.front().Offset);
  if (stop > HeldStart_) copy(stop);
}

void StreamReading::Finish(std::vector<uint8_t>& out, bool known) {
  const bool unread = Class_.Kind == DocumentKind::Html && !Encoding_;  // a page shorter than the prescan
  if (unread) Decide(First_);
  if (Class_.Kind == DocumentKind::Script) {
    Document script(std::vector<uint8_t>(Held_.begin() + static_cast<std::ptrdiff_t>(HeldUsed_), Held_.end()));
    Worker_.ProcessWholeScript(script, Label_, Outcome_, Reports_);
    Outcome_.Changed = script.Changed();
    out.insert(out.end(), script.Bytes().begin(), script.Bytes().end());
    Held_.clear();
    HeldUsed_ = 0;
  } else if (Class_.Kind != DocumentKind::Html || Whole_) {
    // XML and SVG, and pages read through a conversion: read whole, as Scan reads them.
    FileOutcome whole =
        Worker_.Scan(std::vector<uint8_t>(Held_.begin() + static_cast<std::ptrdiff_t>(HeldUsed_), Held_.end()), Class_);
    Reshaped_ = !std::equal(whole.Filtered.begin(), whole.Filtered.end(),
                            Held_.begin() + static_cast<std::ptrdiff_t>(HeldUsed_), Held_.end());
    Held_.clear();
    HeldUsed_ = 0;
    out.insert(out.end(), whole.Filtered.begin(), whole.Filtered.end());
    Outcome_ = std::move(whole);
    Outcome_.Filtered = {};
    return;
  } else {
    if (unread) FeedText(First_);
    if (*Encoding_ != TextEncoding::Bytes) {
      // A lone high surrogate at the end becomes U+FFFD; an odd last byte is dropped from the text.
      if (High_) {
        const uint64_t at = Units_;
        High_.reset();
        Text_.clear();
        char buf[4];
        const size_t n = text::EncodeUtf8(text::kReplacement, buf);
        Text_.assign(buf, n);
        Map_.insert(Map_.end(), n, at);
        Units_ = at + 2;
        Finder_.Feed({reinterpret_cast<const uint8_t*>(Text_.data()), Text_.size()});
        TextFed_ += n;
      }
    }
    Finder_.Finish();
    TakeCarriers(known);
    const uint32_t hit = Collector_.LimitsHit();
    if (hit & (1u << static_cast<unsigned>(FinderLimit::Depth))) Worker_.NoteLimitHit(Outcome_, LimitKind::Depth);
    if (hit & (1u << static_cast<unsigned>(FinderLimit::Attributes)))
      Worker_.NoteLimitHit(Outcome_, LimitKind::Attributes);
    if (!LateEscape_) {
      Emit(Fed_, out);
    } else if (PageDropped_) {
      // Never passed as clean: the rest is held back and the page counts as not scanned.
      Outcome_.Unscanned.push_back({0, static_cast<int32_t>(Fed_), CarrierKind::Script, kReadOtherWay});
    }
    // else StreamScanner reads the page kept both ways, as Scan reads it (SecondReading).
    if (!LateEscape_ || PageDropped_) Page_ = {};
  }
  std::stable_sort(Reports_.begin(), Reports_.end(),
                   [](const BlockReport& a, const BlockReport& b) { return a.Offset < b.Offset; });
  Outcome_.Reports = std::move(Reports_);
  Reports_.clear();
}

std::optional<std::vector<uint8_t>> StreamReading::SecondReading() {
  if (!LateEscape_ || PageDropped_) return std::nullopt;
  PageDropped_ = true;
  return std::move(Page_);
}

}  // namespace zema::host

/*
 * Scans a complete response body in one pass: the coding is parsed, the body decoded within its
 * limits, the document scanned, and an edited document encoded again. A stage that fails ends the
 * work early, with result filled as far as it got. Outcome starts as Unchanged, so a return that
 * does not set it tells the caller to send the original bytes.
 */
#include "response_filter.h"


namespace zema::icap {

host::DocumentClass ClassifyResponse(const char* contentType, std::span<const uint8_t> head) {
  // The declared type decides, as it does for the browser; a response without one is sniffed.
  return host::ClassifyDocument({contentType ? contentType : "", {}, head});
}

FilterResult FilterBody(host::FileScanner& scanner, const host::DocumentClass& document, std::string_view contentEncoding,
                        std::span<const uint8_t> body, const GatewaySettings& settings) {
  FilterResult result;
  std::optional<ContentCoding> coding = ParseContentEncoding(contentEncoding);
  // Moves result out, so the caller must return at once and set other fields, such as OverLimit,
  // beforehand.
  auto unscannable = [&](Unscannable action, std::string problem) {
    result.Outcome = action == Unscannable::Block ? Verdict::Blocked : Verdict::Unchanged;
    result.Problem = std::move(problem);
    return std::move(result);
  };
  if (!coding)
    return unscannable(settings.OnCorrupt, "unknown content coding \"" + std::string(contentEncoding) + "\"");
  DecodeResult decoded = DecodeBody(*coding, body, settings.Limits);
  if (decoded.Status != DecodeStatus::Ok) {
    result.OverLimit = decoded.Status == DecodeStatus::OverLimit;
    return unscannable(result.OverLimit ? settings.OnLimit : settings.OnCorrupt, std::move(decoded.Error));
  }
  // Taken before the scan, which is handed the buffer by move.
  result.Decoded = decoded.Bytes.size();
  host::FileOutcome outcome = scanner.Scan(std::move(decoded.Bytes), document);
  if (outcome.Binary) {
    result.Problem = "a " + *outcome.Binary + " file, not a page or a script";
    return result;
  }
  // Only DocumentSize ends the work here; other limits are noted and the scan's result is still
  // used.
  for (host::LimitKind limit : outcome.Limits) {
    if (limit != host::LimitKind::DocumentSize) {
      result.Limits.push_back(limit);
      continue;
    }
    result.OverLimit = true;
    return unscannable(settings.OnLimit, "decoded body over the document size limit");
  }
  result.Blocks = outcome.Blocks;
  result.TooLarge = outcome.TooLarge;
  result.Reports = std::move(outcome.Reports);
  if (!outcome.Unscanned.empty()) {
    // Never passed as clean: blocked, or (ScanFailureAction pass) sent as filtered with the problem.
    result.Problem = std::to_string(outcome.Unscanned.size()) + (outcome.Unscanned.size() == 1 ? " block" : " blocks") +
                     " not scanned completely: " + outcome.Unscanned.front().Reason;
    // With pass, control goes on to the test of Changed, so an edited body still leaves as
    // Changed, with Problem set.
    if (settings.OnScanFailure == Unscannable::Block) {
      result.Outcome = Verdict::Blocked;
      return result;
    }
  }
  if (!outcome.Changed) return result;
  // The header's coding is tested, but decoded.Coding encodes: a "deflate" body found without its
  // zlib wrapper goes back as RawDeflate.
  if (*coding == ContentCoding::Identity) {
    result.Body = std::move(outcome.Filtered);
  } else if (!EncodeBody(decoded.Coding, outcome.Filtered, result.Body)) {
    throw std::bad_alloc();  // the codec libraries fail only for want of memory
  }
  result.Outcome = Verdict::Changed;
  return result;
}

}  // namespace zema::icap

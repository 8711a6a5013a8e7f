/*
 * Turns a response body from its content coding into plain bytes and back again.
 * ParseContentEncoding maps the header value to a coding, DecodeBody picks zlib or brotli for it,
 * and EncodeBody does the reverse with the coding it is given. Both decoders run the same loop:
 * BoundedOutput grants room, the library fills it, the ratio is checked, and the return code
 * decides between another round, success and failure. Nothing is kept between calls.
 */
#include "content_coding.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace zema::icap {
namespace {

constexpr size_t kStep = 64 * 1024;  // output grows this much at a time

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // byte above 0x7F can be as a plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Strips spaces and tabs only. The result is a view into the caller's text, so it must not outlive
// it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Bytes stays empty and Coding stays Identity in a failed result, so callers must look at Status
// before using either.
DecodeResult Fail(DecodeStatus status, std::string error) {
  DecodeResult result;
  result.Status = status;
  result.Error = std::move(error);
  return result;
}

std::string LimitError(const DecodeLimits& limits, bool ratio) {
  return ratio ? "decoded body more than " + std::to_string(limits.MaxRatio) + " times its encoded size"
               : "decoded body over " + std::to_string(limits.MaxDecoded) + " bytes";
}

// Output with both limits checked every time it grows.
class BoundedOutput {
 public:
  // Keeps a reference to limits, so the caller's DecodeLimits must outlive this object.
  BoundedOutput(const DecodeLimits& limits, size_t encodedSize) : Limits_(limits), Encoded_(encodedSize) {}

  // Room after the first produced bytes, growing by a step when they fill the output; false when the
  // output may not grow any further.
  [[nodiscard]] bool Room(size_t produced) {
    if (produced < Bytes.size()) return true;
    if (Bytes.size() >= Limits_.MaxDecoded) return false;
    // The last step is clipped: with MaxDecoded at 100000 the sizes go 0, 65536, 100000, and the
    // next request is refused. Resizing may move the buffer, so callers must take their output
    // pointer again after each call.
    Bytes.resize(std::min<uint64_t>(Bytes.size() + kStep, Limits_.MaxDecoded));
    return true;
  }
  [[nodiscard]] bool OverRatio(size_t produced) const {
    // Small outputs may exceed the ratio: 5000 encoded bytes may become 1 MiB, about 209 times as
    // much, under the default floor. The max with 1 avoids a division by zero for an empty body.
    return produced > Limits_.RatioFloor && produced / std::max<size_t>(Encoded_, 1) >= Limits_.MaxRatio;
  }
  [[nodiscard]] DecodeResult Stop(bool ratio) const {
    return Fail(DecodeStatus::OverLimit, LimitError(Limits_, ratio));
  }

  std::vector<uint8_t> Bytes;

 private:
  const DecodeLimits& Limits_;
  size_t Encoded_;
};

// One zlib stream (gzip members one after another for gzip). windowBits as inflateInit2 takes them.
DecodeResult Inflate(std::span<const uint8_t> bytes, int windowBits, const DecodeLimits& limits) {
  // Zeroed so that zlib uses its default allocators and sees no input yet; inflateInit2 reads
  // these fields.
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return Fail(DecodeStatus::Corrupt, "zlib: cannot start");
  BoundedOutput out(limits, bytes.size());
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  size_t produced = 0;
  DecodeResult result;
  for (;;) {
    if (!out.Room(produced)) {
      result = out.Stop(false);
      break;
    }
    z.next_out = out.Bytes.data() + produced;
    // Room grows the output only when it is full, so at most one step is free here and the
    // narrowing cast loses nothing.
    z.avail_out = static_cast<uInt>(out.Bytes.size() - produced);
    int rc = inflate(&z, Z_NO_FLUSH);
    // Derived from the buffer rather than z.total_out, which inflateReset sets back to zero
    // between gzip members. Both limits therefore apply to the sum of all members.
    produced = out.Bytes.size() - z.avail_out;
    if (out.OverRatio(produced)) {
      result = out.Stop(true);
      break;
    }
    if (rc == Z_STREAM_END) {
      // Another gzip member follows; anything else after the end is ignored, as browsers do.
      bool member = windowBits > 15 && z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b;
      // The reset keeps next_in and avail_in, so decoding goes on at the next member's header and
      // appends to the same output.
      if (member && inflateReset(&z) == Z_OK) continue;
      out.Bytes.resize(produced);
      result.Bytes = std::move(out.Bytes);
      break;
    }
    // Z_OK means progress was made, not that the stream ended. Once the input runs out, a later
    // round gets Z_BUF_ERROR with room left, which is how truncation shows up below.
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && z.avail_out == 0) continue;  // only out of room
    result = Fail(DecodeStatus::Corrupt, rc == Z_BUF_ERROR ? "zlib: truncated stream"
                                                           : std::string("zlib: ") + (z.msg ? z.msg : "bad data"));
    break;
  }
  // The loop is left by break, not return, so that zlib's state is released here on success and
  // failure alike.
  inflateEnd(&z);
  return result;
}

DecodeResult Unbrotli(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return Fail(DecodeStatus::Corrupt, "brotli: cannot start");
  BoundedOutput out(limits, bytes.size());
  const uint8_t* next_in = bytes.data();
  size_t avail_in = bytes.size();
  size_t produced = 0;
  DecodeResult result;
  for (;;) {
    if (!out.Room(produced)) {
      result = out.Stop(false);
      break;
    }
    uint8_t* next_out = out.Bytes.data() + produced;
    size_t avail_out = out.Bytes.size() - produced;
    // Brotli advances next_in and avail_in itself, so the next round resumes where this one
    // stopped.
    BrotliDecoderResult rc = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.Bytes.size() - avail_out;
    if (out.OverRatio(produced)) {
      result = out.Stop(true);
      break;
    }
    // Brotli reports success at the end of its stream; input bytes left after it are not examined.
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
      out.Bytes.resize(produced);
      result.Bytes = std::move(out.Bytes);
      break;
    }
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole body was offered from the first round, so a request for more input can only mean
    // that it was cut short. The error text is copied before the state it is read from is
    // destroyed.
    result = Fail(DecodeStatus::Corrupt,
                  rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT
                      ? "brotli: truncated stream"
                      : std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state)));
    break;
  }
  BrotliDecoderDestroyInstance(state);
  return result;
}

bool Deflate(std::span<const uint8_t> bytes, int windowBits, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Sized from deflateBound so that the single Z_FINISH call below can complete; there is no loop
  // to add room.
  out.resize(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Any code but Z_STREAM_END means the stream is incomplete, and out then holds only a part of
  // it.
  return rc == Z_STREAM_END;
}

}  // namespace

// Matching ignores case. RawDeflate is never returned, since only the body's bytes can show it;
// DecodeBody finds that out.
std::optional<ContentCoding> ParseContentEncoding(std::string_view value) {
  std::string name = Lower(Trim(value));
  if (name.empty() || name == "identity") return ContentCoding::Identity;
  if (name == "gzip" || name == "x-gzip") return ContentCoding::Gzip;
  if (name == "deflate") return ContentCoding::Deflate;
  if (name == "br") return ContentCoding::Brotli;
  return std::nullopt;  // another coding, or several ("gzip, br")
}

DecodeResult DecodeBody(ContentCoding coding, std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  // zlib counts input in uInt, so a larger size would be cut by the cast in Inflate.
  if (bytes.size() > std::numeric_limits<uInt>::max()) return Fail(DecodeStatus::OverLimit, "encoded body too large");
  DecodeResult result;
  switch (coding) {
    case ContentCoding::Identity:
      if (bytes.size() > limits.MaxDecoded) return Fail(DecodeStatus::OverLimit, LimitError(limits, false));
      result.Bytes.assign(bytes.begin(), bytes.end());
      break;
    case ContentCoding::Gzip:
      result = Inflate(bytes, 16 + MAX_WBITS, limits);
      break;
    case ContentCoding::Deflate:
    case ContentCoding::RawDeflate: {
      // A zlib stream starts with a header whose first 16 bits are a multiple of 31.
      bool wrapped = coding == ContentCoding::Deflate && bytes.size() >= 2 && (bytes[0] & 0x0f) == Z_DEFLATED &&
                     ((bytes[0] << 8) | bytes[1]) % 31 == 0;
      result = Inflate(bytes, wrapped ? MAX_WBITS : -MAX_WBITS, limits);
      if (result.Status == DecodeStatus::Ok) {
        // Returns early because the assignment after the switch would put the requested coding
        // over the detected one. For example, a body starting 78 9C counts as wrapped: the low
        // four bits of 78 are 8, and 0x789C is 30876, or 31 times 996.
        result.Coding = wrapped ? ContentCoding::Deflate : ContentCoding::RawDeflate;
        return result;
      }
      break;
    }
    case ContentCoding::Brotli:
      result = Unbrotli(bytes, limits);
      break;
  }
  if (result.Status == DecodeStatus::Ok) result.Coding = coding;
  return result;
}

bool EncodeBody(ContentCoding coding, std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  switch (coding) {
    case ContentCoding::Identity:
      out.assign(bytes.begin(), bytes.end());
      return true;
    case ContentCoding::Gzip:
      return Deflate(bytes, 16 + MAX_WBITS, out);
    case ContentCoding::Deflate:
      return Deflate(bytes, MAX_WBITS, out);
    case ContentCoding::RawDeflate:
      return Deflate(bytes, -MAX_WBITS, out);
    case ContentCoding::Brotli: {
      size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
      // The bound function returns 0 when its result would overflow, so a guess is used instead;
      // the encoder fails if that is too small.
      if (size == 0) size = bytes.size() + 1024;
      out.resize(size);
      // Quality 5: a body is encoded while the client waits; the top qualities cost ten times as much.
      if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(), bytes.data(), &size,
                                 out.data()))
        return false;
      // The encoder took size as the capacity and replaced it with the length written.
      out.resize(size);
      return true;
    }
  }
  return false;
}

}  // namespace zema::icap

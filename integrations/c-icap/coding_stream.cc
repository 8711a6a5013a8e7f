/*
 * Decodes and encodes bodies piece by piece through a chain of content codings. Decoder and
 * encoder each keep a list of layers in the order the data meets them, and Run works recursively:
 * layer index turns its input into pieces and hands them to index + 1, and past the last layer the
 * bytes are appended to out. Codec state stays in the layers between calls, so a body is given as
 * successive Feed calls followed by one Finish, which carries the end through the chain. The
 * decoder remembers a failure and returns it from later calls; the encoder only returns false.
 */
#include "coding_stream.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace zema::icap {
namespace {

// Also sets how often the decoder's limits are tested: a codec's output reaches them at most this
// many bytes at a time, so a small input that expands enormously is stopped early.
constexpr size_t kPiece = 32 * 1024;  // codec output is taken this much at a time

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Brotli's window for what the gateway encodes: 256 KiB. A larger one compresses a page a little
// better and costs every request in flight its size.
constexpr int kBrotliWindow = 18;
constexpr int kBrotliQuality = 5;  // a body is encoded while the client waits

}  // namespace

// Keeps the listed order, which is the order the codings were applied in. Empty items and identity
// are dropped, so an empty value gives an empty list; nullopt means that some item was not
// recognised.
std::optional<std::vector<ContentCoding>> ParseContentEncodings(std::string_view value) {
  std::vector<ContentCoding> codings;
  while (true) {
    const size_t comma = value.find(',');
    std::string_view item = Trim(value.substr(0, comma));
    if (!item.empty()) {
      std::optional<ContentCoding> coding = ParseContentEncoding(item);
      if (!coding) return std::nullopt;
      if (*coding != ContentCoding::Identity) codings.push_back(*coding);
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return codings;
}

// zlib's internal state points back to its z_stream, so a started layer must not move in memory;
// the list therefore holds layers by pointer. The codecs are created on the first Run that needs
// them, and the destructor frees only what was started.
struct StreamDecoder::Layer {
  ContentCoding Coding;
  z_stream Z{};
  bool ZStarted = false;
  bool Ended = false;  // the coded stream ended; what follows is ignored (a further gzip member excepted)
  BrotliDecoderState* Brotli = nullptr;
  std::vector<uint8_t> First;  // a deflate layer's first byte, until the second tells its wrapper

  ~Layer() {
    if (ZStarted) inflateEnd(&Z);
    if (Brotli) BrotliDecoderDestroyInstance(Brotli);
  }
};

StreamDecoder::StreamDecoder(std::vector<ContentCoding> codings, const DecodeLimits& limits) : Limits_(limits) {
  // The coding applied last has to be undone first. For a body gzipped and then Brotli-coded, the
  // list is gzip, Brotli, and layer 0 becomes the Brotli decoder.
  for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
    auto layer = std::make_unique<Layer>();
    layer->Coding = *coding;
    Layers_.push_back(std::move(layer));
  }
}

StreamDecoder::~StreamDecoder() = default;

// Turns the layers back into the order given to the constructor. Run may meanwhile have changed a
// Deflate layer to RawDeflate, so the answer can differ once data has been seen.
std::vector<ContentCoding> StreamDecoder::Codings() const {
  std::vector<ContentCoding> codings;
  for (auto layer = Layers_.rbegin(); layer != Layers_.rend(); ++layer) codings.push_back((*layer)->Coding);
  return codings;
}

DecodeStatus StreamDecoder::Fail(DecodeStatus status, std::string error) {
  Status_ = status;
  Error_ = std::move(error);
  return status;
}

DecodeStatus StreamDecoder::Feed(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  if (Status_ != DecodeStatus::Ok) return Status_;
  // Counted before decoding, so that the ratio test in Run already includes the input which
  // produced the output.
  Encoded_ += in.size();
  return Run(0, in, false, out);
}

DecodeStatus StreamDecoder::Finish(std::vector<uint8_t>& out) {
  if (Status_ != DecodeStatus::Ok) return Status_;
  return Run(0, {}, true, out);
}

// Decodes in through layer and the ones after it; the last appends to out, counted and bounded.
DecodeStatus StreamDecoder::Run(size_t index, std::span<const uint8_t> in, bool end, std::vector<uint8_t>& out) {
  if (index == Layers_.size()) {
    Decoded_ += in.size();
    if (Decoded_ > Limits_.MaxDecoded)
      return Fail(DecodeStatus::OverLimit, "decoded body over " + std::to_string(Limits_.MaxDecoded) + " bytes");
    // Integer division with >=: with MaxRatio 100 and 50 encoded bytes, 4999 decoded bytes give 99
    // and pass, while 5000 give 100 and fail, provided RatioFloor is exceeded. Both limits are
    // tested before the append, so the offending piece never reaches out.
    if (Decoded_ > Limits_.RatioFloor && Decoded_ / std::max<uint64_t>(Encoded_, 1) >= Limits_.MaxRatio)
      return Fail(DecodeStatus::OverLimit,
                  "decoded body more than " + std::to_string(Limits_.MaxRatio) + " times its encoded size");
    out.insert(out.end(), in.begin(), in.end());
    return DecodeStatus::Ok;
  }
  Layer& layer = *Layers_[index];
  std::vector<uint8_t> piece;
  auto pass = [&](bool last) {
    DecodeStatus status = Run(index + 1, piece, last, out);
    piece.clear();
    return status;
  };
  if (layer.Coding == ContentCoding::Brotli) {
    if (!layer.Brotli && !(layer.Brotli = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)))
      return Fail(DecodeStatus::Corrupt, "brotli: cannot start");
    const uint8_t* next = in.data();
    size_t avail = in.size();
    // Entered even without new input. When Brotli needs more output room, neither branch below
    // leaves the loop and the next round offers a fresh piece.
    while (!layer.Ended) {
      piece.resize(kPiece);
      uint8_t* to = piece.data();
      size_t room = piece.size();
      BrotliDecoderResult rc = BrotliDecoderDecompressStream(layer.Brotli, &avail, &next, &room, &to, nullptr);
      piece.resize(piece.size() - room);
      // Output goes on before rc is examined, so bytes decoded ahead of an error or the stream's
      // end are not lost. A failure further down has already been recorded by Fail and is just
      // returned.
      if (DecodeStatus status = pass(false); status != DecodeStatus::Ok) return status;
      if (rc == BROTLI_DECODER_RESULT_SUCCESS) layer.Ended = true;
      else if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
      else if (rc == BROTLI_DECODER_RESULT_ERROR)
        return Fail(DecodeStatus::Corrupt, std::string("brotli: ") +
                                               BrotliDecoderErrorString(BrotliDecoderGetErrorCode(layer.Brotli)));
    }
    if (end && !layer.Ended) return Fail(DecodeStatus::Corrupt, "brotli: truncated stream");
    return end ? pass(true) : DecodeStatus::Ok;
  }
  // zlib: gzip, or deflate with or without its wrapper.
  if (!layer.ZStarted) {
    int windowBits = 16 + MAX_WBITS;
    // The wrapper is told from the first two bytes, which may arrive in separate calls. 0x78 0x9c
    // passes: the low four bits are 8 (Z_DEFLATED) and 0x789c is 30876, or 31 * 996. If the body
    // ends with fewer than two bytes, it is taken as raw deflate.
    if (layer.Coding != ContentCoding::Gzip) {
      layer.First.insert(layer.First.end(), in.begin(), in.end());
      if (layer.First.size() < 2 && !end) return DecodeStatus::Ok;
      // A zlib stream starts with a header whose first 16 bits are a multiple of 31.
      const std::vector<uint8_t>& b = layer.First;
      const bool wrapped = layer.Coding == ContentCoding::Deflate && b.size() >= 2 && (b[0] & 0x0f) == Z_DEFLATED &&
                           ((b[0] << 8) | b[1]) % 31 == 0;
      layer.Coding = wrapped ? ContentCoding::Deflate : ContentCoding::RawDeflate;
      windowBits = wrapped ? MAX_WBITS : -MAX_WBITS;
    }
    if (inflateInit2(&layer.Z, windowBits) != Z_OK) return Fail(DecodeStatus::Corrupt, "zlib: cannot start");
    layer.ZStarted = true;
    if (!layer.First.empty()) {
      std::vector<uint8_t> first = std::move(layer.First);
      layer.First = {};
      // First already contains in, so the same layer is run again on the collected bytes and the
      // call ends there; falling through would decode in twice. ZStarted is now set, so this block
      // is not entered again.
      return Run(index, first, end, out);
    }
  }
  z_stream& z = layer.Z;
  // A gzip member that ended with the last piece may be followed by another in this one.
  if (layer.Ended && layer.Coding == ContentCoding::Gzip && !in.empty() && in[0] == 0x1f && inflateReset(&z) == Z_OK)
    layer.Ended = false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  // Stops when the input is used up, even if the last piece was full and inflate still holds
  // output. That remainder comes out with the next input or in the loop under end.
  while (z.avail_in > 0 && !layer.Ended) {
    piece.resize(kPiece);
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    int rc = inflate(&z, Z_NO_FLUSH);
    piece.resize(piece.size() - z.avail_out);
    if (DecodeStatus status = pass(false); status != DecodeStatus::Ok) return status;
    if (rc == Z_STREAM_END) {
      layer.Ended = true;
      // Another gzip member may follow; anything else after the end is ignored, as browsers do.
      if (layer.Coding == ContentCoding::Gzip && z.avail_in > 0 && z.next_in[0] == 0x1f && inflateReset(&z) == Z_OK)
        layer.Ended = false;
    } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) {
      // A stream asking for a preset dictionary (Z_NEED_DICT) ends here too, since none is
      // supplied.
      return Fail(DecodeStatus::Corrupt, std::string("zlib: ") + (z.msg ? z.msg : "bad data"));
    }
  }
  if (end) {
    if (!layer.Ended) {
      // Whatever inflate still holds back, then a stream cut short is broken.
      for (;;) {
        piece.resize(kPiece);
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        int rc = inflate(&z, Z_SYNC_FLUSH);
        piece.resize(piece.size() - z.avail_out);
        if (DecodeStatus status = pass(false); status != DecodeStatus::Ok) return status;
        if (rc == Z_STREAM_END) {
          layer.Ended = true;
          break;
        }
        // Only a full piece with Z_OK can mean that more is waiting; otherwise inflate has given
        // all it can without further input.
        if (z.avail_out != 0 || rc != Z_OK) break;
      }
      if (!layer.Ended) return Fail(DecodeStatus::Corrupt, "zlib: truncated stream");
    }
    return pass(true);
  }
  return DecodeStatus::Ok;
}

struct StreamEncoder::Layer {
  ContentCoding Coding;
  z_stream Z{};
  bool ZStarted = false;
  BrotliEncoderState* Brotli = nullptr;
  ~Layer() {
    if (ZStarted) deflateEnd(&Z);
    if (Brotli) BrotliEncoderDestroyInstance(Brotli);
  }
};

StreamEncoder::StreamEncoder(std::vector<ContentCoding> codings) {
  // Not reversed, unlike the decoder: the first coding listed is applied first.
  for (ContentCoding coding : codings) {
    auto layer = std::make_unique<Layer>();
    layer->Coding = coding;
    Layers_.push_back(std::move(layer));
  }
}

StreamEncoder::~StreamEncoder() = default;

// Each non-empty Feed flushes the codecs, so the output so far can be decoded up to the last byte
// fed. Many small calls therefore compress worse than a few large ones.
bool StreamEncoder::Feed(std::span<const uint8_t> in, std::vector<uint8_t>& out) { return Run(0, in, false, out); }
bool StreamEncoder::Finish(std::vector<uint8_t>& out) { return Run(0, {}, true, out); }

bool StreamEncoder::Run(size_t index, std::span<const uint8_t> in, bool end, std::vector<uint8_t>& out) {
  if (index == Layers_.size()) {
    out.insert(out.end(), in.begin(), in.end());
    return true;
  }
  if (in.empty() && !end) return true;  // a flush of nothing would still write bytes
  Layer& layer = *Layers_[index];
  std::vector<uint8_t> piece;
  if (layer.Coding == ContentCoding::Brotli) {
    if (!layer.Brotli) {
      if (!(layer.Brotli = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr))) return false;
      BrotliEncoderSetParameter(layer.Brotli, BROTLI_PARAM_QUALITY, kBrotliQuality);
      BrotliEncoderSetParameter(layer.Brotli, BROTLI_PARAM_LGWIN, kBrotliWindow);
      BrotliEncoderSetParameter(layer.Brotli, BROTLI_PARAM_MODE, BROTLI_MODE_TEXT);
    }
    const uint8_t* next = in.data();
    size_t avail = in.size();
    const BrotliEncoderOperation op = end ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_FLUSH;
    for (;;) {
      piece.resize(kPiece);
      uint8_t* to = piece.data();
      size_t room = piece.size();
      if (!BrotliEncoderCompressStream(layer.Brotli, op, &avail, &next, &room, &to, nullptr)) return false;
      piece.resize(piece.size() - room);
      if (!Run(index + 1, piece, false, out)) return false;
      // Brotli wants the same operation repeated until it is complete: a finish until the stream
      // is closed, a flush until no output is pending.
      const bool done = end ? BrotliEncoderIsFinished(layer.Brotli) : !BrotliEncoderHasMoreOutput(layer.Brotli);
      if (avail == 0 && done) break;
    }
    // Pieces were passed on with end false, so the next layer is finished once, after it has
    // received all of this layer's output.
    return end ? Run(index + 1, {}, true, out) : true;
  }
  if (!layer.ZStarted) {
    const int windowBits = layer.Coding == ContentCoding::Gzip      ? 16 + MAX_WBITS
                           : layer.Coding == ContentCoding::Deflate ? MAX_WBITS
                                                                    : -MAX_WBITS;
    if (deflateInit2(&layer.Z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return false;
    layer.ZStarted = true;
  }
  z_stream& z = layer.Z;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    piece.resize(kPiece);
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    const int rc = deflate(&z, end ? Z_FINISH : Z_SYNC_FLUSH);
    // Z_BUF_ERROR only says that no progress was possible, so it is not treated as a failure.
    if (rc == Z_STREAM_ERROR) return false;
    piece.resize(piece.size() - z.avail_out);
    if (!Run(index + 1, piece, false, out)) return false;
    // When flushing, room left in the piece shows that deflate has written everything; a full
    // piece may hide more, so it is called again. When finishing, only Z_STREAM_END shows that the
    // trailer is out.
    if (end ? rc == Z_STREAM_END : z.avail_out != 0) break;
  }
  return end ? Run(index + 1, {}, true, out) : true;
}

}  // namespace zema::icap

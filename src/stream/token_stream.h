// TokenStream: the result of lexing one script. Codes live in a code store (one 16-bit code per token,
// little-endian), literal payloads in a payload store (records of a 32-bit length and the bytes), and a
// page index maps 8192-byte payload pages to the first token number whose record reaches them. A payload
// token's code keeps its class in bits 15 to 13 and its record's offset modulo 8192 in bits 12 to 0.
// The three stores are spool buffers with windows of 2048, 512 and 1536 bytes, so memory is fixed
// whatever the script's size. All memory comes from the services table the stream was created with.
//
// Thread safety: none; a stream belongs to one processing call and its thread.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "services/system_services.h"
#include "stream/spool_buffer.h"
#include "stream/token_codes.h"

namespace zema {

enum StreamStatus : uint32_t {
  STREAM_OK = 0,
  STREAM_IO_ERROR = 1,      // a spill-file operation or an input read or seek failed
  STREAM_NO_MEMORY = 2,     // allocating or freeing memory failed
  STREAM_BAD_ARGUMENT = 3,  // missing argument, token out of range, range outside a store, no payload
};

inline constexpr uint32_t PAYLOAD_PAGE_SIZE = 8192;  // a code's position bits count within a page
static_assert(PAYLOAD_PAGE_SIZE - 1 == TOKEN_POSITION_MASK);
inline constexpr uint32_t CODE_STORE_CAPACITY = 2048;
inline constexpr uint32_t PAGE_INDEX_CAPACITY = 512;
inline constexpr uint32_t PAYLOAD_STORE_CAPACITY = 1536;

struct TokenStream {
  const SystemServices* Services;  // borrowed
  SpoolBuffer* CodeStore;
  SpoolBuffer* PageIndex;
  SpoolBuffer* PayloadStore;
  // The first failed append: from there on the stream may lack tokens or hold a literal without all its
  // bytes, so a reader can tell a complete stream from one that lost data (STREAM_OK while none failed).
  StreamStatus Lost;
};

// STREAM_OK when every append to the stream succeeded, else the first failure.
[[nodiscard]] inline StreamStatus StreamLoss(const TokenStream* stream) {
  return stream == nullptr ? STREAM_BAD_ARGUMENT : stream->Lost;
}

// Keeps the first failure of an append in the stream (see Lost); returns status. REQUIRES: stream is
// not null.
inline StreamStatus NoteStreamLoss(TokenStream* stream, StreamStatus status) {
  if (status != STREAM_OK && stream->Lost == STREAM_OK) stream->Lost = status;
  return status;
}

// Spool status to stream status: 0 -> 0, 1 -> 2, 2 -> 1, anything else -> 3.
[[nodiscard]] constexpr StreamStatus MapSpoolStatus(uint32_t spoolStatus) {
  switch (spoolStatus) {
    case SPOOL_OK:
      return STREAM_OK;
    case SPOOL_NO_MEMORY:
      return STREAM_NO_MEMORY;
    case SPOOL_IO_ERROR:
      return STREAM_IO_ERROR;
    default:
      return STREAM_BAD_ARGUMENT;
  }
}

// The code of a payload token whose record starts at recordOffset: classCode's class bits and the
// offset modulo the page size.
[[nodiscard]] constexpr uint16_t PayloadCode(uint16_t classCode, uint32_t recordOffset) {
  return static_cast<uint16_t>((classCode & TOKEN_CLASS_MASK) | (recordOffset & TOKEN_POSITION_MASK));
}

// On success stores the new stream in *out; on failure leaves *out untouched and leaves nothing behind.
[[nodiscard]] StreamStatus CreateTokenStream(const SystemServices* services, TokenStream** out);
// Destroys the stores (deleting their spill files) and the record; reports the worst failure.
StreamStatus DestroyTokenStream(TokenStream* stream);

// Appends a code without payload (the stream does not check its range). Inline: the lexer emits every
// token through here, and while the code store's window has room this is a 2-byte copy.
inline StreamStatus EmitToken(TokenStream* stream, uint16_t code) {
  if (stream == nullptr) return STREAM_BAD_ARGUMENT;
  const uint8_t bytes[2] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};  // little-endian
  return NoteStreamLoss(stream, MapSpoolStatus(AppendSpool(stream->CodeStore, 2, bytes)));
}
// Appends a literal of class classCode (bits 15 to 13 used) with its bytes; bytes may be null only when
// length is 0. A record that would carry the payload store past SPOOL_MAX_LENGTH is refused with
// STREAM_BAD_ARGUMENT before anything is appended. A later failure leaves what was appended before it.
inline StreamStatus EmitPayloadToken(TokenStream* stream, uint16_t classCode, const void* bytes, uint32_t length);
// The out-of-line path of EmitPayloadToken. REQUIRES: the inline path did not apply.
[[nodiscard]] StreamStatus EmitPayloadTokenSlow(TokenStream* stream, uint16_t classCode, const void* bytes,
                                                uint32_t length);
// As EmitPayloadToken, with the bytes read again from input at position through reader's FileSeek and
// FileRead in chunks of 256 (each read whole, however many reads it takes); the input's position is put
// back afterwards. A chunk that fails or ends early is STREAM_IO_ERROR (the input may then be left
// elsewhere).
StreamStatus EmitInputPayloadToken(TokenStream* stream, uint16_t classCode, const SystemServices* reader,
                                   FileRecord* input, uint32_t position, uint32_t length);

namespace detail {

// The payload half of the inline path: the record of a literal of length bytes (copied bytes, at
// least length, below the page size, go behind its length word), when the payload window has room for
// them and the record ends in the page it starts in. Returns the literal's code, or 0 with nothing
// written; only length bytes are counted. REQUIRES: stream and bytes are not null, and copied bytes can
// be read at bytes.
[[gnu::always_inline]] inline uint16_t AppendPayloadRecordInline(TokenStream* stream, uint16_t classCode,
                                                                 const void* bytes, uint32_t length,
                                                                 uint32_t copied) {
  const SpoolRoom payloads = SpoolAppendRoom(stream->PayloadStore);
  const uint32_t offset = SpoolLength(stream->PayloadStore);
  const uint32_t inPage = offset % PAYLOAD_PAGE_SIZE;
  if (!(length < PAYLOAD_PAGE_SIZE && inPage + 4 + length < PAYLOAD_PAGE_SIZE && payloads.Size >= 4 + copied)) {
    return 0;
  }
  const uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  std::memcpy(payloads.At, head, 4);
  if (copied != 0) std::memcpy(payloads.At + 4, bytes, copied);
  CommitSpoolAppend(stream->PayloadStore, 4 + length);
  return PayloadCode(classCode, offset);  // never 0: a class has bits above the position's
}

// The inline path of a payload token, when it applies: the code store's window takes the code and the
// record goes in as AppendPayloadRecordInline puts it.
[[gnu::always_inline]] inline bool EmitPayloadTokenInline(TokenStream* stream, uint16_t classCode,
                                                         const void* bytes, uint32_t length, uint32_t copied) {
  const SpoolRoom codes = SpoolAppendRoom(stream->CodeStore);
  if (codes.Size < 2) return false;
  const uint16_t code = AppendPayloadRecordInline(stream, classCode, bytes, length, copied);
  if (code == 0) return false;
  const uint8_t bytesOfCode[2] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
  std::memcpy(codes.At, bytesOfCode, 2);
  CommitSpoolAppend(stream->CodeStore, 2);
  return true;
}

}  // namespace detail

// Most literals are short: when the code store's window takes the code, the payload store's window
// takes the whole record, and the record ends in the page it starts in (so no page word is due), the
// token is three plain copies. Everything else goes out of line, with the same result and the same
// services calls as if this path did not exist.
inline StreamStatus EmitPayloadToken(TokenStream* stream, uint16_t classCode, const void* bytes, uint32_t length) {
  if (stream != nullptr && bytes != nullptr &&
      detail::EmitPayloadTokenInline(stream, classCode, bytes, length, length)) {
    return STREAM_OK;
  }
  return EmitPayloadTokenSlow(stream, classCode, bytes, length);
}

// As EmitPayloadToken, for bytes that stay readable for 16 bytes from their start whatever length is
// (the lexer's window, with its padding). A payload of up to 16 bytes that takes the inline path, with
// 16 bytes of room, is copied as one 16-byte block: the bytes past the payload land in the payload
// window's free room, uncounted, and the next append writes over them.
inline StreamStatus EmitPayloadTokenFromPadded(TokenStream* stream, uint16_t classCode, const uint8_t* bytes,
                                               uint32_t length) {
  if (stream != nullptr && bytes != nullptr && length <= 16 &&
      detail::EmitPayloadTokenInline(stream, classCode, bytes, length, 16)) {
    return STREAM_OK;
  }
  return EmitPayloadToken(stream, classCode, bytes, length);
}

// The writer of a stream for a producer of many tokens in a row (the lexer). Codes go straight into the
// code store's free room, one 16-bit store each, and are counted in one step when the writer next
// appends anything else, or when it is closed; the token that finds the room full goes through
// EmitToken, which spills exactly as a plain append would. The stream's bytes and its services calls
// are those of the same tokens emitted one by one. While a writer is open, every append to its stream
// goes through it, and nothing reads the stream; Close ends it. Emission statuses are not reported, as
// the lexer does not examine them.
class TokenWriter {
 public:
  explicit TokenWriter(TokenStream* stream) : Stream(stream) { Open(); }
  TokenWriter(const TokenWriter&) = delete;
  TokenWriter& operator=(const TokenWriter&) = delete;

  [[gnu::always_inline]] void Put(uint16_t code) {
    if (Next != End) {
      Store(code);
    } else {
      PutThroughStream(code);
    }
  }
  // Codes that Put can store without a call.
  [[nodiscard]] uint32_t Room() const { return static_cast<uint32_t>(End - Next); }
  // REQUIRES: Room() > 0.
  [[gnu::always_inline]] void PutInRoom(uint16_t code) { Store(code); }
  // The room itself, for codes stored out of order: RoomStart()[i] = Stored(code) for the i-th code from
  // here on, then Advance by the count stored. REQUIRES: count <= Room().
  [[nodiscard]] uint16_t* RoomStart() const { return Next; }
  void Advance(uint32_t count) { Next += count; }
  // A code as the room holds it, and back (the codes are little-endian).
  static uint16_t Stored(uint16_t code) {
    if constexpr (std::endian::native == std::endian::big) code = static_cast<uint16_t>(code << 8 | code >> 8);
    return code;
  }

  // EmitPayloadTokenFromPadded, EmitPayloadToken and EmitInputPayloadToken, in turn with the codes.
  void PutPaddedLiteral(uint16_t classCode, const uint8_t* bytes, uint32_t length) {
    Count();
    (void)EmitPayloadTokenFromPadded(Stream, classCode, bytes, length);
    Open();
  }
  void PutLiteral(uint16_t classCode, const uint8_t* bytes, uint32_t length) {
    Count();
    (void)EmitPayloadToken(Stream, classCode, bytes, length);
    Open();
  }
  void PutInputLiteral(uint16_t classCode, const SystemServices* reader, FileRecord* input, uint32_t position,
                       uint32_t length) {
    Count();
    (void)EmitInputPayloadToken(Stream, classCode, reader, input, position, length);
    Open();
  }

  // The payload record of a literal of up to 16 bytes at bytes, which stay readable for 16 bytes, when
  // it goes straight into the payload store's window (see EmitPayloadTokenFromPadded): its code, which
  // the caller then puts in its place among the codes with PutInRoom; or 0, with nothing written. With
  // codes and records each in token order, the stream is that of PutPaddedLiteral at the code's place,
  // services calls included (none).
  [[nodiscard]] uint16_t PutPaddedPayloadRecord(uint16_t classCode, const uint8_t* bytes, uint32_t length) {
    return detail::AppendPayloadRecordInline(Stream, classCode, bytes, length, 16);
  }

  // Counts the codes stored; the writer must not be used afterwards.
  void Close() {
    Count();
    Begin = Next = End = nullptr;
  }

 private:
  void Store(uint16_t code) { *Next++ = Stored(code); }

  // The room is full (or the window takes no append): this code goes through EmitToken, spilling.
  [[gnu::noinline]] void PutThroughStream(uint16_t code) {
    Count();
    (void)EmitToken(Stream, code);
    Open();
  }

  void Open() {
    const SpoolRoom room = SpoolAppendRoom(Stream->CodeStore);
    // The window is MemAlloc's and appends of 2 bytes keep its fill even, so codes go there aligned;
    // should either ever fail, the room is taken as empty rather than stored into misaligned.
    Begin = Next = End = nullptr;
    if (reinterpret_cast<uintptr_t>(room.At) % alignof(uint16_t) != 0) return;
    Begin = Next = reinterpret_cast<uint16_t*>(room.At);
    End = Begin + room.Size / 2;
  }

  void Count() {
    CommitSpoolAppend(Stream->CodeStore, static_cast<uint32_t>(Next - Begin) * 2);
    Begin = Next;
  }

  TokenStream* const Stream;
  uint16_t* Begin = nullptr;  // the first code stored since the last count
  uint16_t* Next = nullptr;
  uint16_t* End = nullptr;
};

// Token count; 0 for a missing stream.
[[nodiscard]] uint32_t GetTokenCount(const TokenStream* stream);
[[nodiscard]] StreamStatus GetTokenCode(TokenStream* stream, uint32_t token, uint16_t* code);
// The payload's length and the payload-store offset of its first byte.
[[nodiscard]] StreamStatus GetPayload(TokenStream* stream, uint32_t token, uint32_t* length, uint32_t* offset);
[[nodiscard]] StreamStatus ReadPayload(TokenStream* stream, uint32_t offset, void* destination, uint32_t count);
// The page of the token's payload record, or -1.
[[nodiscard]] int32_t FindPayloadPage(TokenStream* stream, uint32_t token);

}  // namespace zema

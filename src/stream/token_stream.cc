/*
 * Stores a lexer's tokens as 16-bit codes in one spool and the payloads of literals, each behind a
 * length word, in a second. A literal's code has room for only the low bits of its record's
 * offset, so a third spool, the page index, supplies the rest. Writing a payload token appends its
 * code, then the record, then a word for each payload page newly reached. Lookup reverses this:
 * the token number finds the page, the code gives the position in it, and the length word there
 * gives the payload's range.
 */
#include "stream/token_stream.h"

#include <initializer_list>

#include "services/read_exactly.h"

namespace zema {

namespace {

constexpr uint32_t RECORD_HEADER_SIZE = 4;  // the 32-bit length in front of a payload's bytes
constexpr uint32_t INPUT_CHUNK_SIZE = 256;

// Stores the word low byte first, whatever the machine's byte order, to match ReadWord: 0x01020304
// becomes the bytes 04 03 02 01.
StreamStatus AppendWord(SpoolBuffer* store, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return MapSpoolStatus(AppendSpool(store, 4, bytes));
}

// One little-endian word; SPOOL statuses are passed through as they are.
SpoolStatus ReadWord(SpoolBuffer* store, uint32_t position, uint32_t* value) {
  uint8_t bytes[4];
  const SpoolStatus status = ReadSpool(store, position, bytes, 4);
  // On a failed read *value keeps what it had, so a caller has to check the status before using
  // it.
  if (status == SPOOL_OK) {
    *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  return status;
}

// The code and the length word of a new payload record; *recordOffset receives the record's offset.
StreamStatus BeginPayloadRecord(TokenStream* stream, uint16_t classCode, uint32_t length,
                                uint32_t* recordOffset) {
  // The record will start where the store now ends, so the offset is taken before the append. Of
  // the two limit checks below, the one on length comes first because it keeps the subtraction in
  // the second from wrapping below zero.
  const uint32_t offset = SpoolLength(stream->PayloadStore);
  // Refused before anything is appended, so that a record never claims bytes the store cannot hold.
  if (length > SPOOL_MAX_LENGTH - RECORD_HEADER_SIZE || offset > SPOOL_MAX_LENGTH - RECORD_HEADER_SIZE - length) {
    return STREAM_BAD_ARGUMENT;
  }
  // The token is emitted before its page words are written, because AppendPageWords stores a token
  // count that has to include it.
  StreamStatus status = EmitToken(stream, PayloadCode(classCode, offset));
  if (status == STREAM_OK) status = AppendWord(stream->PayloadStore, length);
  *recordOffset = offset;
  return status;
}

// One page word per page that the record starting at recordOffset reaches first, each holding the token
// count that includes the record's token.
StreamStatus AppendPageWords(TokenStream* stream, uint32_t recordOffset, uint32_t length) {
  const uint32_t first = recordOffset / PAYLOAD_PAGE_SIZE;
  // This is the page where the next record will start. A record that ends exactly on a page
  // boundary therefore already adds the word of the page behind it. The sum cannot wrap, since
  // BeginPayloadRecord refused records past SPOOL_MAX_LENGTH.
  const uint32_t last = (recordOffset + RECORD_HEADER_SIZE + length) / PAYLOAD_PAGE_SIZE;
  const uint32_t tokens = GetTokenCount(stream);
  // A record that stays inside its page adds nothing; one that crosses two boundaries adds two
  // equal words. The index thus keeps one word per page reached, page 0 having got its word at
  // creation.
  for (uint32_t page = first; page < last; ++page) {
    const StreamStatus status = AppendWord(stream->PageIndex, tokens);
    if (status != STREAM_OK) return status;
  }
  return STREAM_OK;
}

}  // namespace

StreamStatus CreateTokenStream(const SystemServices* services, TokenStream** out) {
  if (out == nullptr || services == nullptr) return STREAM_BAD_ARGUMENT;
  auto* stream = static_cast<TokenStream*>(services->MemAlloc(services, sizeof(TokenStream), MEM_FILL_NONE));
  if (stream == nullptr) return STREAM_NO_MEMORY;
  *stream = TokenStream{services, nullptr, nullptr, nullptr, STREAM_OK};
  // The chain stops at the first failure. CreateSpool leaves its out location untouched when it
  // fails, so a store pointer that is still null marks a spool that was never made.
  bool ok = CreateSpool(services, CODE_STORE_CAPACITY, &stream->CodeStore) == SPOOL_OK &&
            CreateSpool(services, PAGE_INDEX_CAPACITY, &stream->PageIndex) == SPOOL_OK &&
            CreateSpool(services, PAYLOAD_STORE_CAPACITY, &stream->PayloadStore) == SPOOL_OK &&
            AppendWord(stream->PageIndex, 0) == STREAM_OK;
  if (!ok) {
    // Whatever went wrong, the caller sees a memory failure and nothing is left behind.
    if (stream->CodeStore != nullptr) (void)DestroySpool(stream->CodeStore);
    if (stream->PageIndex != nullptr) (void)DestroySpool(stream->PageIndex);
    if (stream->PayloadStore != nullptr) (void)DestroySpool(stream->PayloadStore);
    (void)services->MemFree(services, stream);
    return STREAM_NO_MEMORY;
  }
  *out = stream;
  return STREAM_OK;
}

StreamStatus DestroyTokenStream(TokenStream* stream) {
  if (stream == nullptr) return STREAM_BAD_ARGUMENT;
  bool ioFailed = false;
  bool memoryFailed = false;
  // A failure does not end the loop, so the remaining stores are still released. Among the stores'
  // failures an I/O error outranks a memory error.
  for (SpoolBuffer* store : {stream->CodeStore, stream->PageIndex, stream->PayloadStore}) {
    if (store == nullptr) continue;
    const SpoolStatus status = DestroySpool(store);
    ioFailed |= status == SPOOL_IO_ERROR;
    memoryFailed |= status == SPOOL_NO_MEMORY;
  }
  StreamStatus result = ioFailed ? STREAM_IO_ERROR : memoryFailed ? STREAM_NO_MEMORY : STREAM_OK;
  const SystemServices* services = stream->Services;
  if (services->MemFree(services, stream) != 0) result = STREAM_NO_MEMORY;
  return result;
}

namespace {

StreamStatus AppendPayload(TokenStream* stream, uint16_t classCode, const void* bytes, uint32_t length) {
  if (bytes == nullptr && length != 0) return STREAM_BAD_ARGUMENT;
  uint32_t record;
  StreamStatus status = BeginPayloadRecord(stream, classCode, length, &record);
  if (status != STREAM_OK) return status;
  // An empty payload is a length word of 0 with no bytes behind it, and bytes may be null for it.
  if (length != 0) {
    status = MapSpoolStatus(AppendSpool(stream->PayloadStore, length, bytes));
    if (status != STREAM_OK) return status;
  }
  return AppendPageWords(stream, record, length);
}

StreamStatus AppendInputPayload(TokenStream* stream, uint16_t classCode, const SystemServices* reader,
                                FileRecord* input, uint32_t position, uint32_t length) {
  if (reader == nullptr || input == nullptr) return STREAM_BAD_ARGUMENT;
  uint32_t record;
  StreamStatus status = BeginPayloadRecord(stream, classCode, length, &record);
  if (status != STREAM_OK) return status;

  // The reader's current position is kept so that reading can go on from there once the payload
  // has been copied.
  const int32_t resume = reader->FileSeek(reader, input, 0, SVC_SEEK_CURRENT);
  if (resume == SVC_FAILED) return STREAM_IO_ERROR;
  if (reader->FileSeek(reader, input, static_cast<int32_t>(position), SVC_SEEK_START) == SVC_FAILED) {
    return STREAM_IO_ERROR;
  }
  uint8_t chunk[INPUT_CHUNK_SIZE];
  // Copies through a fixed stack buffer, so the payload's length needs no allocation: 600 bytes go
  // as 256, 256 and 88. The chunks must follow the length word without a gap, as a record is read
  // back as one range.
  for (uint32_t remaining = length; remaining != 0;) {
    const uint32_t count = remaining < INPUT_CHUNK_SIZE ? remaining : INPUT_CHUNK_SIZE;
    // A chunk that cannot be read whole is never stored as payload.
    if (!ReadExactly(reader, input, chunk, count)) return STREAM_IO_ERROR;
    status = MapSpoolStatus(AppendSpool(stream->PayloadStore, count, chunk));
    if (status != STREAM_OK) return status;
    remaining -= count;
  }
  if (reader->FileSeek(reader, input, resume, SVC_SEEK_START) == SVC_FAILED) return STREAM_IO_ERROR;
  return AppendPageWords(stream, record, length);
}

}  // namespace

StreamStatus EmitPayloadTokenSlow(TokenStream* stream, uint16_t classCode, const void* bytes, uint32_t length) {
  if (stream == nullptr) return STREAM_BAD_ARGUMENT;
  return NoteStreamLoss(stream, AppendPayload(stream, classCode, bytes, length));
}

StreamStatus EmitInputPayloadToken(TokenStream* stream, uint16_t classCode, const SystemServices* reader,
                                   FileRecord* input, uint32_t position, uint32_t length) {
  if (stream == nullptr) return STREAM_BAD_ARGUMENT;
  return NoteStreamLoss(stream, AppendInputPayload(stream, classCode, reader, input, position, length));
}

uint32_t GetTokenCount(const TokenStream* stream) {
  // Each code takes two bytes in the code store.
  return stream == nullptr ? 0 : SpoolLength(stream->CodeStore) / 2;
}

StreamStatus GetTokenCode(TokenStream* stream, uint32_t token, uint16_t* code) {
  if (stream == nullptr || code == nullptr || token >= GetTokenCount(stream)) return STREAM_BAD_ARGUMENT;
  uint8_t bytes[2];
  // Token 3 lies in bytes 6 and 7, low byte first. The range check above also keeps token * 2 from
  // wrapping.
  const StreamStatus status = MapSpoolStatus(ReadSpool(stream->CodeStore, token * 2, bytes, 2));
  if (status == STREAM_OK) *code = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return status;
}

// Finds the page in which the record of a payload token starts. With index words 0, 5, 5, 9, token
// 4 gives page 0: its record crossed into pages 1 and 2, whose words count it already. Token 5
// gives page 2, the last of the equal words, and token 9 gives page 3.
int32_t FindPayloadPage(TokenStream* stream, uint32_t token) {
  if (stream == nullptr || token >= GetTokenCount(stream)) return -1;
  // The last word at most token; word 0 is 0 and always qualifies, and words never decrease.
  uint32_t lo = 0;
  uint32_t hi = SpoolLength(stream->PageIndex) / 4;
  // Throughout, the word at lo is at most token, and hi is either the end of the index or a word
  // above token.
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    uint32_t word;
    if (ReadWord(stream->PageIndex, mid * 4, &word) != SPOOL_OK) return -1;
    if (word <= token) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return static_cast<int32_t>(lo);
}

StreamStatus GetPayload(TokenStream* stream, uint32_t token, uint32_t* length, uint32_t* offset) {
  if (stream == nullptr || length == nullptr || offset == nullptr || token >= GetTokenCount(stream)) {
    return STREAM_BAD_ARGUMENT;
  }
  uint16_t code;
  StreamStatus status = GetTokenCode(stream, token, &code);
  if (status != STREAM_OK) return status;
  // Only literal codes hold a position in their low bits; in other codes those bits are part of
  // the code itself.
  if (!HasPayload(code)) return STREAM_BAD_ARGUMENT;
  const int32_t page = FindPayloadPage(stream, token);
  if (page == -1) return STREAM_BAD_ARGUMENT;
  // Code 0x4010 on page 2 means a record 16 bytes into that page, with its payload starting at
  // byte 20. The sum is made in 64 bits so that it cannot wrap before the range check, which in
  // turn makes the narrowing and the added header size below fit.
  const uint64_t record = static_cast<uint64_t>(page) * PAYLOAD_PAGE_SIZE + (code & TOKEN_POSITION_MASK);
  if (record > SPOOL_MAX_LENGTH - RECORD_HEADER_SIZE) return STREAM_BAD_ARGUMENT;
  uint32_t recordLength = 0;  // set on success; initialised for GCC 12 -O2 -Werror=maybe-uninitialized
  status = MapSpoolStatus(ReadWord(stream->PayloadStore, static_cast<uint32_t>(record), &recordLength));
  if (status != STREAM_OK) return status;
  *length = recordLength;
  *offset = static_cast<uint32_t>(record) + RECORD_HEADER_SIZE;
  return STREAM_OK;
}

// Takes an offset as GetPayload returns it, or one further into the payload. Only the end of the
// store limits the range, not the end of the record, so the caller has to stay within the length
// GetPayload gave.
StreamStatus ReadPayload(TokenStream* stream, uint32_t offset, void* destination, uint32_t count) {
  if (stream == nullptr || destination == nullptr) return STREAM_BAD_ARGUMENT;
  if (count == 0) return STREAM_OK;
  return MapSpoolStatus(ReadSpool(stream->PayloadStore, offset, destination, count));
}

}  // namespace zema

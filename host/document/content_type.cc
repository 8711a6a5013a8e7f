#include "document/content_type.h"

#include <magic.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "document/document_class.h"

namespace zema::host {
namespace {

// libmagic decides from the head of a file; reading more only costs time on large pages.
constexpr size_t kProbeBytes = 64 * 1024;

// The MIME Sniffing standard's binary data bytes: controls that no text uses (tab, line feed, form feed,
// carriage return and escape are text).
constexpr bool IsBinaryDataByte(uint8_t b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

// Eight bytes at once: true when each is printable ASCII (0x20-0x7F). A byte under 0x20 borrows and a
// byte of 0x80 or more keeps its high bit, so either leaves a high bit set; a borrow into the next
// byte only sends a word to the byte loop.
bool AllPrintableAscii(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (((w - 0x2020202020202020ull) | w) & 0x8080808080808080ull) == 0;
}

// The length of the well-formed UTF-8 sequence at p (lead byte 0x80 or more), 0 when it is not one; a
// sequence that end cuts short counts as whole, since the probe may end inside a character.
size_t Utf8SequenceLength(const uint8_t* p, const uint8_t* end) {
  const uint8_t lead = p[0];
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range, narrower after E0, ED, F0 and F4
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;        // overlong
    else if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;        // overlong
    else if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (p + i == end) return i;
    const uint8_t b = p[i];
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return length;
}

}  // namespace

bool PlainlyText(std::span<const uint8_t> head) {
  const uint8_t* p = head.data();
  const uint8_t* const end = p + head.size();
  if (head.size() >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) return true;
  if (head.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  while (p < end) {
    if (end - p >= 8 && AllPrintableAscii(p)) {
      p += 8;
    } else if (*p < 0x80) {
      if (IsBinaryDataByte(*p)) return false;
      ++p;
    } else {
      const size_t length = Utf8SequenceLength(p, end);
      if (length == 0) return false;
      p += length;
    }
  }
  return true;
}

ContentSniffer::ContentSniffer() = default;

// Loading libmagic's database costs several milliseconds of CPU a handle: with a handle per worker that
// was a fifth of a -j 8 run over 114 MB of pages, none of which needed it.
bool ContentSniffer::Load() {
  if (Tried_) return Magic_ != nullptr;
  Tried_ = true;
  Magic_ = magic_open(MAGIC_MIME | MAGIC_NO_CHECK_COMPRESS | MAGIC_ERROR);
  if (!Magic_) {
    Error_ = "libmagic: cannot start";
    return false;
  }
  if (magic_load(Magic_, nullptr) != 0) {
    const char* why = magic_error(Magic_);
    Error_ = std::string("libmagic: cannot load its database: ") + (why ? why : "unknown error");
    magic_close(Magic_);
    Magic_ = nullptr;
  }
  return Magic_ != nullptr;
}

ContentSniffer::~ContentSniffer() {
  if (Magic_) magic_close(Magic_);
}

std::optional<std::string> ContentSniffer::KnownBinaryType(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  const std::span<const uint8_t> probe = bytes.first(std::min(bytes.size(), kProbeBytes));
  // Text is never a known binary format, and libmagic takes far longer to say so than this test
  // (most of zema-scan's time on documentation pages went to it).
  if (PlainlyText(probe) || !Load()) return std::nullopt;
  const char* answer = magic_buffer(Magic_, probe.data(), probe.size());
  if (!answer) return std::nullopt;  // libmagic could not tell: scan it
  // "image/png; charset=binary": a binary charset with a type libmagic recognised.
  std::string_view text(answer);
  const size_t semicolon = text.find(';');
  std::string_view type = text.substr(0, semicolon);
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon);
  if (rest.find("charset=binary") == std::string_view::npos) return std::nullopt;
  if (type.substr(0, 5) == "text/" || type == "application/octet-stream" || type == "application/x-empty" ||
      type == "inode/x-empty" || type.empty()) {
    return std::nullopt;
  }
  // A page or a script with a NUL in it is what libmagic calls binary SVG or XML: a type zema reads
  // is scanned, never skipped.
  const DocumentClass declared = ClassifyDocument({type});
  if (declared.Kind != DocumentKind::NotScanned && !declared.SniffBinary) return std::nullopt;
  return std::string(type);
}

}  // namespace zema::host

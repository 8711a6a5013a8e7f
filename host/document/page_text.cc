#include "document/page_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "carriers/char_refs.h"
#include "document/charset_prescan.h"

namespace zema::host {
namespace {

struct IconvClose {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

void AppendCharacter(ParserText& out, uint32_t codePoint, uint32_t offset) {
  const size_t before = out.Text.size();
  AppendUtf8(out.Text, codePoint);
  out.Offsets.insert(out.Offsets.end(), out.Text.size() - before, offset);
}

bool IsScalar(uint32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// The encodings whose ASCII bytes are always characters of their own where a character starts: those
// bytes need no call to iconv.
bool AsciiStandsAlone(const char* name) { return std::string_view(name) != "ISO-2022-JP"; }

}  // namespace

std::optional<ParserText> DecodeWithIconv(std::span<const uint8_t> bytes, const char* name) {
  iconv_t opened = iconv_open("UTF-32LE", name);
  if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, IconvClose> cd(opened);
  const bool asciiAlone = AsciiStandsAlone(name);
  ParserText out;
  out.Text.reserve(bytes.size());
  out.Offsets.reserve(bytes.size() + 1);
  // iconv gets a few bytes at a time: given the whole rest, glibc converts ahead into its own buffers and
  // converts again when the output is full, which made each character cost a buffer's work.
  constexpr size_t kWindow = 16;
  size_t at = 0, window = kWindow;
  while (at < bytes.size()) {
    const auto offset = static_cast<uint32_t>(at);
    if (asciiAlone && bytes[at] < 0x80) {
      AppendCharacter(out, bytes[at], offset);
      ++at;
      continue;
    }
    // One UTF-32 unit of room: iconv stops after one character (or after the escapes before it).
    uint8_t unit[4];
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data() + at));
    const size_t given = std::min(window, bytes.size() - at);
    size_t inLeft = given;
    char* outPtr = reinterpret_cast<char*>(unit);
    size_t outLeft = sizeof unit;
    const size_t result = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft);
    const int error = result == static_cast<size_t>(-1) ? errno : 0;
    const size_t consumed = given - inLeft;
    const bool allGiven = at + given == bytes.size();
    if (outLeft == 0) {
      const uint32_t c = uint32_t{unit[0]} | uint32_t{unit[1]} << 8 | uint32_t{unit[2]} << 16 | uint32_t{unit[3]} << 24;
      AppendCharacter(out, IsScalar(c) ? c : 0xFFFD, offset);
      at += consumed;
      window = kWindow;
      continue;
    }
    if (error == EINVAL && !allGiven) {
      // Cut off by the window: go on after the escapes taken, or give a longer sequence more room.
      if (consumed > 0) at += consumed;
      else window *= 2;
      continue;
    }
    if (error == EILSEQ || error == EINVAL) {
      // Not a character (or cut off at the end): one U+FFFD, and go on after the byte.
      AppendCharacter(out, 0xFFFD, static_cast<uint32_t>(at + consumed));
      at += consumed + 1;
      window = kWindow;
      if (error == EINVAL) break;
      continue;
    }
    if (consumed > 0) {  // only escapes, which produce nothing
      at += consumed;
      continue;
    }
    // Nothing taken and nothing made cannot happen with room for a character: take the byte as U+FFFD.
    AppendCharacter(out, 0xFFFD, offset);
    ++at;
  }
  out.Offsets.push_back(static_cast<uint32_t>(bytes.size()));
  return out;
}

PageText ReadPageText(std::span<const uint8_t> page, bool xml, std::string_view declared) {
  PageText text;
  text.Chosen = *EncodingForLabel("utf-8");
  const TextEncoding mark = DetectEncoding(page);
  std::optional<WebEncoding> chosen;
  if (mark == TextEncoding::Utf16Le) chosen = EncodingForLabel("utf-16le");
  else if (mark == TextEncoding::Utf16Be) chosen = EncodingForLabel("utf-16be");
  else if (page.size() >= 3 && page[0] == 0xEF && page[1] == 0xBB && page[2] == 0xBF) chosen = text.Chosen;
  if (!chosen && !declared.empty()) chosen = EncodingForLabel(declared);
  if (!chosen) chosen = xml ? XmlDeclaredEncoding(page) : PrescanHtmlEncoding(page);
  if (chosen) text.Chosen = *chosen;
  text.Undeclared = !chosen;

  switch (text.Chosen.Reading) {
    case EncodingReading::Utf16Le:
    case EncodingReading::Utf16Be: {
      const bool big = text.Chosen.Reading == EncodingReading::Utf16Be;
      text.Encoding = big ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
      text.View = DecodeUtf16(page, big);
      text.HasView = true;
      break;
    }
    case EncodingReading::Replacement:
      // The whole page is one U+FFFD (none for an empty page): nothing in it is markup.
      text.Converted = text.HasView = true;
      if (!page.empty()) AppendCharacter(text.View, 0xFFFD, 0);
      text.View.Offsets.push_back(static_cast<uint32_t>(page.size()));
      break;
    case EncodingReading::Iconv:
      if (std::optional<ParserText> view = DecodeWithIconv(page, text.Chosen.IconvName)) {
        text.View = std::move(*view);
        text.Converted = text.HasView = true;
      }
      break;
    case EncodingReading::Bytes:
      // The XML reader takes UTF-8 only: a page in any other encoding is converted for it.
      if (xml && text.Chosen.Name != "UTF-8") {
        // iconv's names where they differ from the standard's.
        const std::string name = text.Chosen.Name == "windows-874"      ? "CP874"
                                 : text.Chosen.Name == "EUC-KR"         ? "CP949"
                                 : text.Chosen.Name == "x-user-defined" ? "ISO-8859-1"
                                 : text.Chosen.Name == "ISO-8859-8-I"   ? "ISO-8859-8"
                                 : text.Chosen.Name == "x-mac-cyrillic" ? "MAC-CYRILLIC"
                                                                        : std::string(text.Chosen.Name);
        if (std::optional<ParserText> view = DecodeWithIconv(page, name.c_str())) {
          text.View = std::move(*view);
          text.Converted = text.HasView = true;
        }
      }
      break;
  }
  return text;
}

bool HasIso2022JpEscapes(std::span<const uint8_t> page) {
  const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
  for (size_t at = text.find('\x1b'); at != std::string_view::npos; at = text.find('\x1b', at + 1)) {
    const std::string_view escape = text.substr(at + 1, 2);
    if (escape == "(B" || escape == "(J" || escape == "$@" || escape == "$B") return true;
  }
  return false;
}

void MapToPage(const PageText& text, std::vector<Carrier>& carriers) {
  if (!text.HasView) return;
  for (Carrier& carrier : carriers) {
    if (text.Converted && carrier.InPlace) {
      carrier.Text = text.View.Text.substr(carrier.Offset, carrier.Length);
      carrier.InPlace = false;
    }
    const uint64_t first = text.View.DocumentOffset(carrier.Offset);
    carrier.Length = text.View.DocumentOffset(carrier.Offset + carrier.Length) - first;
    carrier.Offset = first;
  }
}

}  // namespace zema::host

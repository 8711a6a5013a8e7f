// The plain-text test that spares text the libmagic call, and the sniffer built on it.
#include <gtest/gtest.h>

#include <string>

#include "document/content_type.h"

using namespace std::string_literals;
using zema::host::ContentSniffer;
using zema::host::PlainlyText;

namespace {

bool Plain(const std::string& text) {
  return PlainlyText({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(PlainlyText, TextAndBinaryHeads) {
  struct Case {
    std::string Head;
    bool Text;
  } cases[] = {
      {"", true},
      {"<!DOCTYPE html>\r\n<p>\tcaf\xC3\xA9 \x1B[0m\f</p>\n", true},  // tab, CR, LF, FF, ESC and UTF-8
      {"\xEF\xBB\xBF<p>text</p>", true},                               // UTF-8 byte-order mark
      {"\xFF\xFE<\0p\0>\0"s, true},                                    // UTF-16 with its mark: NULs are text
      {"\xFE\xFF\0<\0p\0>"s, true},
      {"<\0p\0>\0"s, false},                                           // no mark: NUL is binary
      {"emoji \xF0\x9F\x98\x80 and \xE2\x82\xAC", true},
      {"cut at the end \xE2\x82", true},  // the probe may end inside a character
      {"\x89PNG\r\n\x1A\n", false},
      {"PK\x03\x04", false},
      {"caf\xE9 latin-1", false},           // not UTF-8: libmagic decides
      {"overlong \xC0\xAF", false},
      {"overlong \xE0\x80\xAF", false},
      {"surrogate \xED\xA0\x80", false},
      {"past U+10FFFF \xF4\x90\x80\x80", false},
      {"lone continuation \x80", false},
      {"bad continuation \xE2\x28\xA1", false},
      {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Plain(c.Head), c.Text) << testing::PrintToString(c.Head);
}

// Eight bytes are tested at once: a binary byte or a bad sequence is found at every offset, across a
// word's edge too.
TEST(PlainlyText, FoundAtEveryOffset) {
  for (size_t at = 0; at < 24; ++at) {
    std::string text(24, 'a');
    EXPECT_TRUE(Plain(text));
    text[at] = '\x01';
    EXPECT_FALSE(Plain(text)) << at;
    text[at] = '\x7F';  // DEL is text
    EXPECT_TRUE(Plain(text)) << at;
    text.replace(at, 3, "\xE2\x82\xAC");  // may straddle a word's edge
    text.resize(24);
    EXPECT_EQ(Plain(text), true) << at;
    text[at] = '\xFF';
    EXPECT_FALSE(Plain(text)) << at;
  }
}

TEST(ContentSniffer, BinaryFormatsNamedTextNever) {
  ContentSniffer sniffer;
  ASSERT_TRUE(sniffer.Ready()) << sniffer.Error();
  auto type = [&](const std::string& bytes) {
    return sniffer.KnownBinaryType({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  };
  EXPECT_EQ(type("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1F\x15\xC4\x89"s), "image/png");
  // An SVG document runs its scripts: text, never skipped (libmagic has called some binary).
  EXPECT_EQ(type("<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>"), std::nullopt);
  EXPECT_EQ(type("<p>\0\0</p><script>x()</script>"s), std::nullopt);  // libmagic: not a known format
  EXPECT_EQ(type("<svg>\0<svg onload=\"s=1\">"s), std::nullopt);       // libmagic: binary image/svg+xml
  EXPECT_EQ(type(""), std::nullopt);
}

}  // namespace

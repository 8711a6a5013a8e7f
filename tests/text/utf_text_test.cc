// The UTF-8 <-> wide conversions everything else builds on: every scalar value makes the round trip,
// and every malformed form is refused rather than decoded to something else.
#include "text/utf_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zema::text {
namespace {

TEST(UtfText, EveryScalarValueRoundTripsThroughUtf8AndWide) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!IsScalarValue(c)) continue;
    char bytes[4];
    const size_t n = EncodeUtf8(c, bytes);
    ASSERT_EQ(n, Utf8Length(c));
    char32_t back = 0;
    ASSERT_EQ(DecodeUtf8(bytes, n, &back), n) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(back, c);
    // One byte short is a cut-off sequence, not a shorter character.
    if (n > 1) {
      ASSERT_EQ(DecodeUtf8(bytes, n - 1, &back), 0u);
    }

    wchar_t units[2];
    const size_t w = EncodeWide(c, units);
    ASSERT_EQ(w, WideLength(c));
    size_t i = 0;
    ASSERT_EQ(NextWide(units, w, i), c);
    ASSERT_EQ(i, w);
  }
}

TEST(UtfText, MalformedUtf8IsRefused) {
  const struct {
    const char* bytes;
    const char* why;
  } cases[] = {
      {"\x80", "stray continuation byte"},
      {"\xC0\x80", "overlong zero"},
      {"\xC1\xBF", "overlong two-byte form"},
      {"\xE0\x9F\xBF", "overlong three-byte form"},
      {"\xF0\x8F\xBF\xBF", "overlong four-byte form"},
      {"\xED\xA0\x80", "high surrogate"},
      {"\xED\xBF\xBF", "low surrogate"},
      {"\xF4\x90\x80\x80", "above U+10FFFF"},
      {"\xF5\x80\x80\x80", "lead byte F5"},
      {"\xF5\x80\x80", "lead byte F5 with two continuation bytes"},
      {"\xF8\x88\x80\x80\x80", "five-byte form"},
      {"\xFF", "lead byte FF"},
      {"\xE2\x82", "cut off at the end"},
      {"\xE2\x28\xA1", "cut off by a byte that does not continue it"},
  };
  for (const auto& c : cases) {
    const std::string bytes = c.bytes;
    char32_t out = 0x1234;
    EXPECT_EQ(DecodeUtf8(bytes.data(), bytes.size(), &out), 0u) << c.why;
    EXPECT_EQ(out, 0x1234u) << c.why;
  }
}

TEST(UtfText, LoneSurrogatesInUtf16ComeBackAsThemselves) {
  const char16_t units[] = {0xD83D, 0xDE00, 0xDC00, 0xD800, u'a', 0xD800};
  auto unit = [&](size_t k) { return static_cast<char32_t>(units[k]); };
  size_t i = 0;
  EXPECT_EQ(NextUtf16(unit, 6, i), 0x1F600u);
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(NextUtf16(unit, 6, i), 0xDC00u);  // a low surrogate first
  EXPECT_EQ(NextUtf16(unit, 6, i), 0xD800u);  // a high surrogate not followed by a low one
  EXPECT_EQ(NextUtf16(unit, 6, i), char32_t{u'a'});
  EXPECT_EQ(NextUtf16(unit, 6, i), 0xD800u);  // a high surrogate at the end
  EXPECT_EQ(i, 6u);
  EXPECT_FALSE(IsScalarValue(0xD800));
  EXPECT_FALSE(IsScalarValue(0x110000));
}

}  // namespace
}  // namespace zema::text

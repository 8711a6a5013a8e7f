// What the plug-in is handed for a block: the bytes it would read in another width get a lead that
// makes its width rule read them in the block's own, and nothing else changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/block_handoff.h"

using namespace zema::host;
using namespace std::string_literals;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(BlockHandoff, LeadsMakeThePluginReadTheBlocksWidth) {
  struct Case {
    std::string Block;
    TextEncoding Encoding;
    std::string Handed;
  };
  const Case cases[] = {
      {"var a", TextEncoding::Bytes, "var a"},               // read as narrow already
      {"\"\0\";"s, TextEncoding::Bytes, " \"\0\";"s},          // a NUL second: one blank
      {"\0;x"s, TextEncoding::Bytes, "  \0;x"s},             // a NUL first: " \0" would still pass for UTF-16
      {"\xFF\xFE;", TextEncoding::Bytes, " \xFF\xFE;"},      // a legacy charset's letters, not a mark
      {"\xFE\xFF;", TextEncoding::Bytes, " \xFE\xFF;"},
      {"\0"s, TextEncoding::Bytes, "\0"s},                   // one byte is always narrow
      {"\x00\x20x\x00"s, TextEncoding::Utf16Le, "\xFF\xFE\x00\x20x\x00"s},  // U+2000 first
      {"\x20\x28"s, TextEncoding::Utf16Be, "\xFE\xFF\x20\x28"s},           // U+2028
      {"\xFF\xFEx\x00"s, TextEncoding::Utf16Le, "\xFF\xFEx\x00"s},         // its own mark already
      {"\xFF\xFEx\x00"s, TextEncoding::Utf16Be, "\xFE\xFF\xFF\xFEx\x00"s}, // U+FFFE in a big-endian page
      {"", TextEncoding::Utf16Le, "\xFF\xFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HandedBytes(Bytes(c.Block), c.Encoding), Bytes(c.Handed)) << testing::PrintToString(c.Block);
  }
  EXPECT_EQ(BlankText(TextEncoding::Bytes), Bytes(" "));
  EXPECT_EQ(BlankText(TextEncoding::Utf16Le), Bytes(" \0"s));
  EXPECT_EQ(BlankText(TextEncoding::Utf16Be), Bytes("\0 "s));
}

}  // namespace

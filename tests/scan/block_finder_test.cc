// Finding script blocks in HTML pages: which elements count, and the exact byte ranges, also in
// UTF-16 pages and in broken markup.
#include <gtest/gtest.h>

#include "carriers/block_finder.h"
#include "document/document_text.h"

using zema::host::BlockFinder;
using zema::host::Carrier;
using zema::host::CarrierKind;
using namespace std::string_literals;

namespace {

bool AcceptsPluginTypes(const std::string& type) { return type == "text/x-plugin-script"; }

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<Carrier> Find(const std::string& page, size_t chunk = 64 * 1024) {
  BlockFinder finder(AcceptsPluginTypes, {});
  return finder.FindHtml(Bytes(page), chunk).Carriers;
}

// The text of every carrier in the order found: the raw bytes of one processed in place, else the
// decoded script; a carrier that is not a script element's text is marked with its kind.
std::vector<std::string> BlockTexts(const std::string& page, size_t chunk = 64 * 1024) {
  std::vector<std::string> texts;
  for (const Carrier& carrier : Find(page, chunk)) {
    std::string text = carrier.InPlace ? page.substr(carrier.Offset, carrier.Length) : carrier.Text;
    if (carrier.Kind != CarrierKind::Script) text = std::string(zema::host::CarrierName(carrier.Kind)) + ":" + text;
    texts.push_back(text);
  }
  return texts;
}

struct PageCase {
  std::string Page;
  std::vector<std::string> Blocks;  // the text of each block found
};

TEST(FindHtmlBlocks, TakesScriptsByType) {
  const PageCase cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT Type=\"TEXT/JavaScript\">b()</SCRIPT >", {"b()"}},
      {"<script type=' application/x-javascript ; charset=utf-8'>c()</script>", {"c()"}},
      {"<script type=\"\">empty type</script>", {"empty type"}},
      // Browsers run modules and every JavaScript type the standard lists, not only the plug-in's two.
      {"<script type=\"module\">m()</script><script type=\"application/ld+json\">{}</script>", {"m()"}},
      {"<script type=\"text/javascript1.5\">v()</script><script type=\" text/JScript\t\">j()</script>", {"v()", "j()"}},
      {"<script type=\"text/x-plugin-script\">p()</script><script type=\"text/vbscript\">vb</script>", {"p()"}},
      {"<script language=\"JavaScript1.2\">l()</script><script language=\"vbscript\">vb</script>", {"l()"}},
      {"<script type=\"\" language=\"vbscript\">t()</script><script type=\"x\" language=\"javascript\">no</script>", {"t()"}},
      {"<script type=\"text&#x2F;javascript\">ref()</script>", {"ref()"}},  // the value is decoded first
      {"<script src=\"https://cdn.example.invalid/x.js\">dead()</script>", {}},  // inline text of an external script never runs
      {"<p>x</p><script>  </script>", {"  "}},
      {"<script>if (a < b) document.write('<b>' + \"</p>\")</script>", {"if (a < b) document.write('<b>' + \"</p>\")"}},
      {"<script>x = 1 &amp; 2;</script>", {"x = 1 &amp; 2;"}},  // raw bytes: entities stay as written
      {"<script><!-- old(); --></script>", {"<!-- old(); -->"}},
      {"<html><body><script>one()</script><div><script>two()</script>", {"one()", "two()"}},
  };
  for (const PageCase& c : cases) EXPECT_EQ(BlockTexts(c.Page), c.Blocks) << c.Page;
}

TEST(FindHtmlBlocks, BrokenMarkupIsStillSearched) {
  const PageCase cases[] = {
      {"<table><tr><script>inTable()</script><td>x", {"inTable()"}},
      {"<b><i></b></i><script>misnested()</script>", {"misnested()"}},
      {"<div attr=\"never closed><script>hidden()</script>", {}},  // the script is inside the attribute
      {"<p>text<script>unterminated(\n", {"unterminated(\n"}},
      {"<script>a\r\n</script>", {"a\r\n"}},
      {"<script>b\0c</script>"s, {"b\0c"s}},  // the parser's replacement of NUL does not move offsets
      {"<svg><script>svg()</script></svg>", {"svg-script:svg()"}},
      {"<p>\xE9t\xE9 \xFF\xC3</p><script>latin1()</script>", {"latin1()"}},  // offsets are bytes, not characters
      {"\xEF\xBB\xBF<script>bom()</script>", {"bom()"}},
  };
  for (const PageCase& c : cases) EXPECT_EQ(BlockTexts(c.Page), c.Blocks) << c.Page;
}

std::string EncodeUtf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

TEST(FindHtmlBlocks, Utf16PagesGiveRangesInTheirOwnBytes) {
  // U+2014 takes three bytes in UTF-8 but two here, and U+1F600 four in both: offsets must not drift.
  const std::u16string page = u"<title>\u2014\U0001F600</title><script>var s = \"\u00e9\";</script><p>\u4e2d<script>x()</script>";
  for (bool bigEndian : {false, true}) {
    std::string bytes = EncodeUtf16(page, bigEndian);
    auto blocks = Find(bytes);
    ASSERT_EQ(blocks.size(), 2u);
    const std::u16string first = u"var s = \"\u00e9\";";
    size_t firstAt = page.find(first);
    EXPECT_EQ(blocks[0].Offset, static_cast<uint64_t>(2 + 2 * firstAt));  // after the mark
    EXPECT_EQ(blocks[0].Length, static_cast<uint64_t>(2 * first.size()));
    EXPECT_EQ(blocks[1].Offset, static_cast<uint64_t>(2 + 2 * page.find(u"x()")));
    EXPECT_EQ(blocks[1].Length, 6u);
    // The plug-in tells UTF-16 from the zero byte of the block's first character.
    EXPECT_EQ(bytes[blocks[1].Offset + (bigEndian ? 0 : 1)], '\0');
  }
}

TEST(DocumentText, EncodingDetection) {
  using zema::host::DetectEncoding;
  using zema::host::TextEncoding;
  EXPECT_EQ(DetectEncoding(Bytes("\xFF\xFE<\0")), TextEncoding::Utf16Le);
  EXPECT_EQ(DetectEncoding(Bytes("\xFE\xFF\0<")), TextEncoding::Utf16Be);
  EXPECT_EQ(DetectEncoding(Bytes("<html>")), TextEncoding::Bytes);
}

}  // namespace

// The decoding a browser does before it runs an attribute's script: character references, the URL
// parser's stripping and percent-decoding of javascript: URLs, data: URL bodies; and the chunking of the
// carrier layer (any chunk size gives the same carriers).
#include <gtest/gtest.h>

#include "carriers/block_finder.h"
#include "carriers/carrier_rules.h"
#include "carriers/char_refs.h"

using namespace std::string_literals;
using zema::host::DataUrlBody;
using zema::host::DecodeCharacterReferences;
using zema::host::JavaScriptUrlSource;
using zema::host::RefContext;

namespace {

TEST(CharacterReferences, DecodeAsTheParserDoes) {
  struct Case {
    std::string Raw;
    RefContext Context;
    std::string Decoded;
  };
  const Case cases[] = {
      {"a &amp; b &lt;&gt;&quot;&apos;", RefContext::Text, "a & b <>\"'"},
      {"&#x41;&#65;&#X42;&#0066", RefContext::Text, "AABB"},                       // ';' is optional
      {"&#0;&#xD800;&#x110000;&#99999999999;", RefContext::Text, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#x80;&#x9F;&#150;", RefContext::Text, "\u20AC\u0178\u2013"},            // windows-1252 for C1
      {"&CounterClockwiseContourIntegral;&NotEqualTilde;", RefContext::Text, "\u2233\u2242\u0338"},
      {"&notin; &notit; &not", RefContext::Text, "\u2209 \u00ACit; \u00AC"},      // longest match, legacy prefix
      {"&copy=2&copy2 &copy;=", RefContext::Attribute, "&copy=2&copy2 \u00A9="},  // legacy form kept in a query
      {"&copy=2&copy2", RefContext::Text, "\u00A9=2\u00A92"},
      {"&#; &#x; &bogus; & &", RefContext::Text, "&#; &#x; &bogus; & &"},
      {"a\r\nb\rc\0d"s, RefContext::Attribute, "a\nb\nc\uFFFDd"},
      {"caf\xC3\xA9 &eacute;", RefContext::Text, "caf\xC3\xA9 \xC3\xA9"},
      {"&ampamp;&amp", RefContext::Text, "&amp;&"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeCharacterReferences(c.Raw, c.Context), c.Decoded) << c.Raw;
}

TEST(CarrierRules, JavaScriptUrlsAsTheUrlParserReadsThem) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"javascript:alert(1)", "alert(1)"},
      {"  \x01JavaScript:a()\x1F ", "a()"},
      {"jav\tas\ncr\ript:b()", "b()"},
      {"javascript:c(%27x%27)%2F%2f%zz%4", "c('x')//%zz%4"},
      {"javascript:d()#frag?q", "d()#frag?q"},
      {"javascript:", ""},
      {"https://example.invalid/javascript:x", std::nullopt},
      {"java script:x", std::nullopt},
      {"vbscript:x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, source] : cases) EXPECT_EQ(JavaScriptUrlSource(url), source) << url;
}

TEST(CarrierRules, DataUrlBodies) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"data:text/javascript;base64,YWxlcnQoMSk=", "alert(1)"},
      {"data:text/javascript; BASE64 ,YWxlcnQoMSk", "alert(1)"},  // any case, spaces, padding optional
      {" DATA:;base64,YW xl\ncnQ=", "alert"},
      {"data:,alert(%22x%22)#fragment", "alert(\"x\")"},
      {"data:application/javascript,a%3Bb", "a;b"},
      {"data:;base64,YWxlcnQ", "alert"},
      {"data:;base64,Y", std::nullopt},        // a lone sixth of a byte: the fetch fails
      {"data:;base64,YW!=", std::nullopt},
      {"data:text/javascript", std::nullopt},  // no comma
      {"javascript:x", std::nullopt},
  };
  for (const auto& [url, body] : cases) EXPECT_EQ(DataUrlBody(url), body) << url;
}

TEST(CarrierRules, DataUrlMediaTypeAndCharset) {
  struct Case {
    const char* Url;
    const char* MediaType;
    const char* Charset;
  };
  const Case cases[] = {
      {"data:,x", "text/plain", ""},  // none named: text/plain
      {"data:Text/HTML;Charset=\"ISO-2022-JP\";base64,eA==", "text/html", "iso-2022-jp"},
      {"data:image/svg+xml;foo=bar; charset=utf-16le ,x", "image/svg+xml", "utf-16le"},
      {"data:html;charset=utf-8,x", "text/plain", ""},  // not a type/subtype
  };
  for (const Case& c : cases) {
    std::optional<zema::host::DataUrl> url = zema::host::ParseDataUrl(c.Url);
    ASSERT_TRUE(url) << c.Url;
    EXPECT_EQ(url->MediaType, c.MediaType) << c.Url;
    EXPECT_EQ(url->Charset, c.Charset) << c.Url;
    EXPECT_EQ(url->Body, "x") << c.Url;
  }
}

TEST(CarrierRules, ScriptTypes) {
  auto accepts = [](const std::string& type) { return type == "text/x-plugin"; };
  auto run = [&](const char* type, const char* language) {
    std::string t = type ? type : "", l = language ? language : "";
    return zema::host::IsScriptType(type ? &t : nullptr, language ? &l : nullptr, accepts);
  };
  EXPECT_TRUE(run(nullptr, nullptr));
  EXPECT_TRUE(run("", "vbscript"));  // an empty type wins over the language
  EXPECT_TRUE(run(nullptr, ""));
  EXPECT_TRUE(run(nullptr, "LiveScript"));
  EXPECT_TRUE(run("\f Module\n", nullptr));
  EXPECT_TRUE(run("TEXT/X-PLUGIN", nullptr));
  EXPECT_TRUE(run("text/javascript; charset=utf-8", nullptr));  // taken, though browsers skip it
  EXPECT_FALSE(run(nullptr, "vbscript"));
  EXPECT_FALSE(run("x", "javascript"));  // a type, even an unknown one, wins over the language
  EXPECT_FALSE(run("importmap", nullptr));
  EXPECT_FALSE(run("text/javascript2.0", nullptr));
  EXPECT_FALSE(run("modules", nullptr));
}

// Every page gives the same carriers, decoded the same, whether fed whole or a few bytes at a time.
TEST(CarrierChunking, AnyChunkSizeGivesTheSameCarriers) {
  const std::string pages[] = {
      "<body onload=\"a(&quot;x&quot;)\"><a href='javascript:b()'>x</a><script>c()</script>"
      "<iframe srcdoc=\"&lt;script&gt;d()&lt;/script&gt;\"></iframe><svg><script>e(&amp;)</script></svg>"
      "<script src=\"data:,f()\"></script><script type=module>g()</script><img onerror=h() src=x>",
      std::string(5000, 'x') + "<p title=\"" + std::string(9000, 'y') + "\" onclick=\"z()\">",
  };
  for (const std::string& page : pages) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    zema::host::BlockFinder finder(nullptr, {});
    auto whole = finder.FindHtml(bytes, page.size()).Carriers;
    ASSERT_FALSE(whole.empty());
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
      auto pieces = finder.FindHtml(bytes, chunk).Carriers;
      ASSERT_EQ(pieces.size(), whole.size()) << chunk;
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieces[i].Kind, whole[i].Kind) << chunk << " #" << i;
        EXPECT_EQ(pieces[i].Offset, whole[i].Offset) << chunk << " #" << i;
        EXPECT_EQ(pieces[i].Length, whole[i].Length) << chunk << " #" << i;
        EXPECT_EQ(pieces[i].Text, whole[i].Text) << chunk << " #" << i;
      }
    }
  }
}

// The text handed on for scanning grows linearly with the page for every way carriers nest: an SVG
// script's copy holds its own text, never that of the scripts inside it.
TEST(CarrierCost, LinearInEveryNestingShape) {
  struct Shape {
    const char* Name;
    std::string Open, Close;
  };
  const std::vector<Shape> shapes = {
      {"nested svg scripts with references", "<svg><script>&amp;", ""},
      {"nested svg scripts with text after", "<svg><script>a", "</script>b"},
      {"svg scripts in child elements", "<svg><script>&lt;<g>", "</g>c"},
      {"cdata in nested scripts", "<svg><script><![CDATA[x]]>", ""},
  };
  for (const Shape& shape : shapes) {
    const auto scanned = [&](int n) {
      std::string page;
      for (int i = 0; i < n; ++i) page += shape.Open;
      for (int i = 0; i < n; ++i) page += shape.Close;
      zema::host::BlockFinder finder(nullptr, {});
      uint64_t bytes = 0;
      for (const auto& c : finder.FindHtml({reinterpret_cast<const uint8_t*>(page.data()), page.size()}).Carriers)
        bytes += c.InPlace ? c.Length : c.Text.size();
      return bytes;
    };
    const uint64_t small = scanned(2000), large = scanned(16000);
    EXPECT_GT(small, 0u) << shape.Name;
    EXPECT_LE(large, 9 * small) << shape.Name << ": " << small << " vs " << large << " bytes to scan";
  }
}

// Past the attribute limit a handler, a javascript: URL, an animated link and a refresh are still carriers.
TEST(CarrierLimits, AttributesPastTheLimitStillCarry) {
  std::string filler;
  for (int i = 0; i < 300; ++i) filler += " a" + std::to_string(i) + "=x";
  const std::string page = "<img" + filler + " onerror=h()><a" + filler + " href=javascript:u()>x</a><svg><a><set" +
                           filler + " attributeName=href to=javascript:s()></set></a></svg><meta" + filler +
                           " http-equiv=refresh content='0;url=javascript:r()'>";
  zema::host::BlockFinder finder(nullptr, {.MaxDepth = 512, .MaxAttributes = 256});
  const auto found = finder.FindHtml({reinterpret_cast<const uint8_t*>(page.data()), page.size()});
  std::vector<std::string> texts;
  for (const auto& c : found.Carriers) texts.push_back(c.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"h()", "u()", "s()", "r()"}));
  EXPECT_EQ(found.LimitsHit, 1u << static_cast<unsigned>(zema::host::FinderLimit::Attributes));
}

}  // namespace

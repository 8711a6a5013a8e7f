// Reading documents as XML: which elements and attributes are carriers under namespaces and prefixes,
// the text a browser's XML parser hands to the script engine, and raw ranges that cover every piece of
// it, also in UTF-16 documents and across any chunking.
#include <gtest/gtest.h>

#include "document/xml/xml_reader.h"

using zema::host::Carrier;
using zema::host::CarrierKind;
using zema::host::XmlCarriers;
using zema::host::XmlReader;

namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

XmlCarriers Read(const std::string& document, size_t chunk = 64 * 1024) {
  XmlReader reader([](const std::string&) { return false; });
  return reader.Read(Bytes(document), chunk);
}

// Each carrier as "kind:text@raw", the text being what is scanned and raw the bytes it is written over.
std::vector<std::string> Describe(const std::string& document, const XmlCarriers& found) {
  std::vector<std::string> out;
  for (const Carrier& carrier : found.Carriers) {
    const std::string raw = document.substr(carrier.Offset, carrier.Length);
    out.push_back(std::string(zema::host::CarrierName(carrier.Kind)) + ":" + (carrier.InPlace ? raw : carrier.Text) +
                  "@" + raw);
  }
  return out;
}

#define XHTML "xmlns='http://www.w3.org/1999/xhtml'"
#define SVG "xmlns='http://www.w3.org/2000/svg'"

struct XmlCase {
  std::string Document;
  std::vector<std::string> Carriers;
};

TEST(XmlReader, FindsWhatTheXmlParserRuns) {
  const XmlCase cases[] = {
      {"<html " XHTML "><script>a()</script></html>", {"script:a()@a()"}},
      // Any prefix bound to the namespace; the element's name is case-sensitive.
      {"<h:html xmlns:h='http://www.w3.org/1999/xhtml'><h:script>b()</h:script><h:SCRIPT>no</h:SCRIPT></h:html>",
       {"script:b()@b()"}},
      {"<s:svg xmlns:s='http://www.w3.org/2000/svg'><s:script>c()</s:script></s:svg>", {"svg-script:c()@c()"}},
      {"<root><script>not in a known namespace</script></root>", {}},
      // References and CDATA decoded; the range is the whole content.
      {"<html " XHTML "><script>if (a &lt; b) x('&#x41;')</script></html>",
       {"script:if (a < b) x('A')@if (a &lt; b) x('&#x41;')"}},
      {"<svg " SVG "><script>a<![CDATA[<b>]]>&amp;c<!-- gone --></script></svg>",
       {"svg-script:a<b>&c@a<![CDATA[<b>]]>&amp;c<!-- gone -->"}},
      // The element's own text only; a script inside is a script of its own.
      {"<svg " SVG "><script>x<g>skipped</g>y<script>z</script></script></svg>",
       {"svg-script:xy@x<g>skipped</g>y<script>z</script>", "svg-script:z@z"}},
      // <script/> is empty, and the next script runs; style, textarea and noscript hold elements.
      {"<html " XHTML "><script/><script>d()</script></html>", {"script:d()@d()"}},
      {"<html " XHTML "><style><script>e()</script></style><textarea><script>f()</script></textarea>"
       "<noscript><script>g()</script></noscript></html>",
       {"script:e()@e()", "script:f()@f()", "script:g()@g()"}},
      // Types and sources as in HTML.
      {"<html " XHTML "><script type='text/plain'>no</script><script src='x.js'>no</script>"
       "<script src='data:,h()'></script></html>",
       {"data-url:h()@data:,h()"}},
      // Attributes: handlers, javascript: URLs under XLink's namespace by any prefix, data: documents.
      {"<svg " SVG " onload='i(&quot;1&quot;)'><a xmlns:l='http://www.w3.org/1999/xlink' l:href='javascript:j()'/>"
       "<g foo:onclick='no' xmlns:foo='urn:x'/></svg>",
       {"event-handler:i(\"1\")@i(&quot;1&quot;)", "javascript-url:j()@javascript:j()"}},
      {"<html " XHTML "><iframe src='data:text/html,k()'/><p onclick=\"l(\n)\">x</p></html>",
       {"data-document:k()@data:text/html,k()", "event-handler:l( )@l(\n)"}},
      {"<html " XHTML "><p title='a > b' onclick='m()'/></html>", {"event-handler:m()@m()"}},
  };
  for (const XmlCase& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64 * 1024}}) {
      XmlCarriers found = Read(c.Document, chunk);
      EXPECT_TRUE(found.WellFormed) << c.Document << ": " << found.Error;
      EXPECT_EQ(Describe(c.Document, found), c.Carriers) << c.Document << " in chunks of " << chunk;
    }
  }
}

TEST(XmlReader, NotWellFormedKeepsWhatCameBeforeTheError) {
  const std::string document = "<html " XHTML "><script>a()</script><p></html><script>b()</script>";
  XmlCarriers found = Read(document);
  EXPECT_FALSE(found.WellFormed);
  EXPECT_NE(found.Error.find("mismatched tag at line 1"), std::string::npos) << found.Error;
  EXPECT_EQ(Describe(document, found), std::vector<std::string>{"script:a()@a()"});
}

TEST(XmlReader, ElementsDeeperThanTheLimitStopTheReading) {
  // Expat keeps every open element: past the limit the page is left to the HTML finder.
  std::string document = "<html " XHTML "><script>a()</script>";
  for (int i = 0; i < 20; ++i) document += "<div>";
  document += "<script>b()</script>";
  XmlReader reader([](const std::string&) { return false; }, 16);
  XmlCarriers found = reader.Read(Bytes(document));
  EXPECT_FALSE(found.WellFormed);
  EXPECT_TRUE(found.DepthLimit);
  EXPECT_NE(found.Error.find("nested more than 16 deep"), std::string::npos) << found.Error;
  EXPECT_EQ(Describe(document, found), std::vector<std::string>{"script:a()@a()"});
}

TEST(XmlReader, Utf16RangesAreTheDocumentsBytes) {
  const std::u16string text = u"\uFEFF<svg xmlns='http://www.w3.org/2000/svg'><script>\u00E9&amp;</script></svg>";
  std::string document;
  for (char16_t unit : text) {
    document += static_cast<char>(unit & 0xFF);
    document += static_cast<char>(unit >> 8);
  }
  XmlCarriers found = Read(document);
  ASSERT_TRUE(found.WellFormed) << found.Error;
  ASSERT_EQ(found.Carriers.size(), 1u);
  EXPECT_EQ(found.Encoding, zema::host::TextEncoding::Utf16Le);
  EXPECT_EQ(found.Carriers[0].Text, "\xC3\xA9&");
  const size_t content = text.find(u"\u00E9") * 2;
  EXPECT_EQ(found.Carriers[0].Offset, content);
  EXPECT_EQ(found.Carriers[0].Length, 6u * 2);
}

TEST(XmlReader, EntitiesAreExpandedNeverFetched) {
  // An internal entity's text is the document's. What an element from it carries is blanked as the
  // entity's value, where the declaration writes it.
  const XmlCase cases[] = {
      {"<!DOCTYPE html [<!ENTITY t 'n()'>]><html " XHTML "><script>&t;</script></html>", {"script:n()@&t;"}},
      {"<!DOCTYPE html [<!ENTITY s \"<script>o(1)</script><p onclick='p()'/>\">]><html " XHTML ">&s;</html>",
       {"script:o(1)@<script>o(1)</script><p onclick='p()'/>", "event-handler:p()@<script>o(1)</script><p onclick='p()'/>"}},
      {"<!DOCTYPE html [<!ENTITY e SYSTEM '/etc/passwd'>]><html " XHTML "><script>q()&e;</script></html>",
       {"script:q()@q()&e;"}},
  };
  for (const XmlCase& c : cases) {
    XmlCarriers found = Read(c.Document);
    EXPECT_TRUE(found.WellFormed) << c.Document << ": " << found.Error;
    EXPECT_EQ(Describe(c.Document, found), c.Carriers) << c.Document;
  }
}

}  // namespace

// What the finder reports, case by case, and that it reports the same whatever the chunking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/finder_events.h"

namespace zema::host::testing {
namespace {

// Text is the script's source exactly as it stands in the document, with character references and
// CDATA markers left in.
struct Expected {
  Namespace Ns;
  std::string Text;
};

struct Case {
  const char* Name;
  std::string Doc;
  std::vector<Expected> Scripts;  // in the order reported
};

const Namespace H = Namespace::Html, S = Namespace::Svg;

// A script is reported when it ends, so in "nested svg scripts" the inner `b` comes before the
// outer script that contains it. Where a select can be read two ways, both readings' scripts are
// expected, and the same bytes can appear twice under different namespaces, as in {S, "a"}, {H,
// "a"}. An empty list means that no script may be reported. The last case gives its length, 21,
// because a string built from a plain literal would stop at the NUL.
const std::vector<Case> kCases = {
    {"plain", "<p>x<script>a<b</script>y", {{H, "a<b"}}},
    {"end tag with attributes and quotes", "<script>a</SCRIPT x='>'>b<script>c</script\n>", {{H, "a"}, {H, "c"}}},
    {"not the end tag", "<script>a</scripty></script", {{H, "a</scripty></script"}}},
    {"escaped", "<script><!--</script>x", {{H, "<!--"}}},
    {"double escaped", "<script><!--<script>x</script>y</script>z", {{H, "<!--<script>x</script>y"}}},
    {"double escaped left by -->", "<script><!--<script>x-->y</script>", {{H, "<!--<script>x-->y"}}},
    {"escape closed", "<script><!-- --><script></script>", {{H, "<!-- --><script>"}}},
    {"noscript is raw text", "<noscript><script>a</script></noscript>", {}},
    {"noscript hides no comment", "<noscript><!--</noscript><script>a</script>-->", {{H, "a"}}},
    {"noscript hides no style", "<noscript><style></noscript><script>b</script>", {{H, "b"}}},
    {"raw text and RCDATA elements",
     "<title><script>1</script></title><textarea><script>2</script></textarea><xmp><script>3</script></xmp>"
     "<iframe><script>4</script></iframe><noembed><script>5</script></noembed>"
     "<noframes><script>6</script></noframes><style><script>7</script></style><script>8</script>",
     {{H, "8"}}},
    {"plaintext", "<plaintext></plaintext><script>a</script>", {}},
    {"comments", "<!-- <script>1</script> --><!--><script>2</script><!---><script>3</script><!-- --!><script>4</script>",
     {{H, "2"}, {H, "3"}, {H, "4"}}},
    {"bogus comment and doctype end at the first >",
     "<? <script>1</script> ?><!DOCTYPE x \"<script>2</script>\">", {}},
    {"attribute values hide tags", "<div title=\"<script>1</script>\" b='<script>'><script>2</script>", {{H, "2"}}},
    {"math script never runs", "<math><script>a</script></math><math><mi><script>b</script>", {{H, "b"}}},
    {"annotation-xml", "<math><annotation-xml encoding=\"Text/HTML\"><script>a</script></annotation-xml>"
                       "<annotation-xml><script>b</script>",
     {{H, "a"}}},
    {"svg script text is parsed text", "<svg><script>a&amp;<![CDATA[<]]></script></svg>", {{S, "a&amp;<![CDATA[<]]>"}}},
    {"svg integration points", "<svg><foreignObject><script>a</script></foreignObject><title><script>b</script>",
     {{H, "a"}, {H, "b"}}},
    {"a table end tag in a template's row group ends foreign content",
     "<template><tbody><math></table><script>a</script>", {{H, "a"}}},
    {"a form in a table leaves the integration point current",
     "<table><svg><foreignObject><form><![CDATA[<script>x</script>]]><script>y</script>", {{H, "y"}}},
    {"CDATA only in foreign content", "<svg><desc><![CDATA[<script>x</script>]]></desc></svg><![CDATA[>]]><script>y</script>",
     {{H, "y"}}},
    {"svg script closed by a breakout tag and by its svg", "<svg><script>a<div>b</div><svg><script>c</svg>",
     {{S, "a"}, {S, "c"}}},
    {"self-closing svg script", "<svg><script/><script>x</script>", {{S, ""}, {S, "x"}}},
    {"nested svg scripts", "<svg><script>a<script>b</script>c</script>", {{S, "b"}, {S, "a<script>b</script>c"}}},
    {"select ignores raw text elements", "<select><script>a</script><style><script>b</script></select>",
     {{H, "a"}, {H, "b"}}},
    {"select read both ways: svg in it, or ignored",
     "<select><svg><script>a</script></svg></select>", {{S, "a"}, {H, "a"}}},
    {"select read both ways: raw text in it, or ignored",
     "<select><xmp><script>a</script></xmp></select><script>b</script>", {{H, "a"}, {H, "b"}}},
    {"select in a select ends it", "<select><select><style><script>a</script>", {}},
    {"select closed by textarea", "<select><textarea><script>a</script></textarea>", {}},
    {"template contents", "<template><script>a</script></template>", {{H, "a"}}},
    {"template column group ignores scripts", "<template><col><script>a</script></template><script>b</script>",
     {{H, "b"}}},
    {"table", "<table><tr><script>a</script><td><svg><script>b</td><script>c</script>", {{H, "a"}, {S, "b"}, {H, "c"}}},
    {"frameset ignores scripts", "<head></head><frameset><script>a</script><noframes><script>b</script>", {}},
    {"frameset too late", "<p>x</p><frameset><script>a</script>", {{H, "a"}}},
    {"frameset before the body, after text in a template", "<template>x</template><frameset><script>a</script>", {}},
    {"text after a head template starts the body", "<template>x</template>=<frameset><script>a</script>", {{H, "a"}}},
    {"an end tag closes foreign content", "<div><svg><g></div><script>a</script>", {{H, "a"}}},
    {"a reopened formatting element closes foreign content", "<p><b>x</p><y><math></b><script>a</script>", {{H, "a"}}},
    {"blanks in a column group reopen nothing", "<table><b><tr><col> <b><caption><script>a</script>", {{H, "a"}}},
    {"a select in a table mode", "<template><colgroup><div><select><td><style><script>a</script>", {}},
    {"unterminated", "<script>abc", {{H, "abc"}}},
    {"NUL and CR", std::string("<script\r>\0a</script\r>", 21), {{H, std::string("\0a", 2)}}},
};

TEST(ScriptFinder, Cases) {
  for (const Case& c : kCases) {
    // Feeding the document whole gives the result that the chunked runs below are held to.
    const Seen whole = RunFinder(c.Doc);
    // ASSERT, not EXPECT, since the loop below indexes whole.Scripts by the expected count.
    ASSERT_EQ(whole.Scripts.size(), c.Scripts.size()) << c.Name;
    for (size_t i = 0; i < c.Scripts.size(); ++i) {
      const SeenScript& s = whole.Scripts[i];
      EXPECT_EQ(s.Ns, c.Scripts[i].Ns) << c.Name << " #" << i;
      EXPECT_EQ(s.Text, c.Scripts[i].Text) << c.Name << " #" << i;
      // Offset and Length must cut exactly the reported text out of the document. For
      // `<p>x<script>a<b</script>y` that is offset 12 and length 3.
      EXPECT_EQ(c.Doc.substr(s.Offset, s.Length), s.Text) << c.Name << " #" << i;
    }
    // Chunks of 1 put a boundary between every two bytes, so each state of the finder has to
    // survive a return from Feed. 4096 is longer than every document here, so it delivers each one
    // in a single piece.
    for (size_t chunk : {1, 7, 4096}) EXPECT_EQ(RunFinder(c.Doc, chunk), whole) << c.Name << " in chunks of " << chunk;
  }
}

// An SVG script's own text: its text children, without the markup and the child elements between them.
TEST(ScriptFinder, SvgScriptsOwnText) {
  // In Own a bar parts the runs of text and brackets enclose what came from a CDATA section. In
  // the third case b and d are missing from the outer script's `a|e|g` because they are children
  // of the g element, and c and f belong to scripts of their own. In the fourth the div closes the
  // svg, so b lies outside the script. In the last, `<` before a blank opens no tag, so the run is
  // not split.
  const struct {
    std::string Doc;
    std::vector<std::string> Own;  // in the order reported
  } cases[] = {
      {"<svg><script>a&amp;<![CDATA[<b>]]>c</script>", {"a&amp;|[<b>]|c"}},
      {"<svg><script>a<!-- x -->b<? y >c</ z>d</>e</script>", {"a|b|c|d|e"}},
      {"<svg><script>a<g>b<script>c</script>d</g>e<script>f</script>g</script>", {"c", "f", "a|e|g"}},
      {"<svg><script>a<div>b", {"a"}},
      {"<svg><script>a<![CDATA[b", {"a|[b]"}},
      {"<svg><script>a< b", {"a< b"}},
  };
  for (const auto& c : cases) {
    const Seen whole = RunFinder(c.Doc);
    std::vector<std::string> own;
    for (const SeenScript& script : whole.Scripts) own.push_back(script.Own);
    EXPECT_EQ(own, c.Own) << c.Doc;
    // Such small chunks split markers like `<![CDATA[` and `]]>`, which must not change where a
    // run begins or ends.
    for (size_t chunk : {1, 3}) EXPECT_EQ(RunFinder(c.Doc, chunk), whole) << c.Doc << " in chunks of " << chunk;
  }
}

TEST(ScriptFinder, TerminatedOnlyWhenTheEndTagCame) {
  EXPECT_TRUE(RunFinder("<script>a</script>").Scripts.at(0).Terminated);
  // An SVG script need not meet its own end tag: the div breaks out of the foreign content and
  // closes the script, which counts as terminated too.
  EXPECT_TRUE(RunFinder("<svg><script>a<div>").Scripts.at(0).Terminated);
  EXPECT_FALSE(RunFinder("<script>a").Scripts.at(0).Terminated);
  EXPECT_FALSE(RunFinder("<svg><script>a").Scripts.at(0).Terminated);
  // The input ended inside the script's own end tag: the tag is dropped, the text stops at its '<'.
  const Seen cut = RunFinder("<script>a</script x='");
  // `</script x='` never reaches its `>`, so it closes nothing, though the text already ends
  // before it.
  EXPECT_FALSE(cut.Scripts.at(0).Terminated);
  EXPECT_EQ(cut.Scripts.at(0).Text, "a");
}

TEST(ScriptFinder, AttributesAsWritten) {
  const std::string doc = "<A HREF=\"x&amp;\" href='y' OnClick=z disabled =v /><script src='s.js' type=module></script>";
  // A chunk of 0 feeds the document whole.
  for (size_t chunk : {0, 1, 3}) {
    const Seen seen = RunFinder(doc, chunk);
    ASSERT_EQ(seen.Tags.size(), 2u);
    const SeenTag& a = seen.Tags[0];
    EXPECT_EQ(a.Name, "a");
    EXPECT_TRUE(a.SelfClosing);
    EXPECT_EQ(a.Offset, 0u);
    // End is one past the `>`. The search finds `/>` at 48, so End is 50.
    EXPECT_EQ(a.End, doc.find("/>") + 2);
    ASSERT_EQ(a.Attributes.size(), 3u);  // the repeated href is dropped
    // The numbers are the attribute's start and end, then its value's offset and length, then the
    // quote character, or 0 without quotes. Here HREF starts at 3, its value x&amp; fills 9 to 14,
    // and the closing quote at 15 makes the end 16. The name is lowercased, but the reference in
    // the value is not decoded.
    EXPECT_EQ(a.Attributes[0], (SeenAttribute{"href", "x&amp;", 3, 16, 9, 6, '"'}));
    EXPECT_EQ(a.Attributes[1], (SeenAttribute{"onclick", "z", 26, 35, 34, 1, 0}));
    // The blank before `=` belongs to the attribute: the name starts at 36, `=` stands at 45 and
    // the value at 46, so the end is 47.
    EXPECT_EQ(a.Attributes[2], (SeenAttribute{"disabled", "v", 36, 47, 46, 1, 0}));
    const SeenTag& script = seen.Tags[1];
    EXPECT_EQ(script.Attributes.at(0).Value, "s.js");
    EXPECT_EQ(script.Attributes.at(1).Value, "module");
    ASSERT_EQ(seen.Scripts.size(), 1u);
    EXPECT_EQ(seen.Scripts[0].TagName, "script");
    // TagOffset ties a script to its start tag, which is how a reader of the results finds the
    // attributes that go with it.
    EXPECT_EQ(seen.Scripts[0].TagOffset, script.Offset);
  }
}

TEST(ScriptFinder, EachTagHasItsOwnAttributes) {
  // The first-wins rule looks at one tag's names only: the same name on the next tag is kept.
  const Seen seen = RunFinder("<script type=a>x</script><script type=b>y</script><p type=c type=d>");
  // The two `</script>` end tags add no entries, so the p is at index 2.
  ASSERT_EQ(seen.Tags.size(), 3u);
  EXPECT_EQ(seen.Tags[1].Attributes.at(0).Value, "b");
  ASSERT_EQ(seen.Tags[2].Attributes.size(), 1u);
  EXPECT_EQ(seen.Tags[2].Attributes[0].Value, "c");
}

TEST(ScriptFinder, StartTagsReportedOnlyWhereElementsAreMade) {
  // The select itself is missing from the expected names: it has no attributes, and Tags holds no
  // entry for such a tag. The p is html although it follows an open svg, because a p start tag
  // breaks out of foreign content.
  const Seen seen = RunFinder("<select><div onclick=a><option onclick=b></select><svg onload=c><p onclick=d>");
  std::vector<std::string> names;
  for (const SeenTag& t : seen.Tags) names.push_back(t.Name + ":" + NsName(t.Ns));
  // Today's select holds any element (the div); the legacy reading adds nothing here.
  EXPECT_EQ(names, (std::vector<std::string>{"div:html", "option:html", "svg:svg", "p:html"}));
}

TEST(ScriptFinder, TheScriptTagOutlivesItsChunk) {
  // The OnScript callback comes chunks after the start tag; its attributes must still be there.
  struct Sink final : ScriptFinderSink {
    std::string Type;
    void OnStartTag(const FoundTag&) override {}
    // Type holds its own copy, so the check after Finish does not depend on anything passed to the
    // callback. Index 0 relies on the document's script having its one attribute.
    void OnScript(const FoundScript& s) override { Type = std::string(s.Tag->Attributes[0].RawValue); }
    void OnLimit(FinderLimit) override {}
  } sink;
  ScriptFinder finder(sink);
  // 10000 characters of text in steps of 5 put about 2000 calls of Feed between the start tag and
  // OnScript.
  const std::string doc = "<script type=\"text/javascript\">" + std::string(10000, 'x') + "</script>";
  std::string chunk;
  // The steps also cut the attribute itself: its value arrives through `pe="t`, `ext/j`, `avasc`
  // and `ript"`. A finder that kept pointers into the fed bytes would find later text there, as
  // the buffer is reused.
  for (size_t at = 0; at < doc.size(); at += 5) {
    chunk = doc.substr(at, 5);  // the same buffer, overwritten each time
    finder.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()));
  }
  finder.Finish();
  EXPECT_EQ(sink.Type, "text/javascript");
}

TEST(ScriptFinder, LimitsAreReportedOnceAndParsingGoesOn) {
  std::string many = "<div";
  // Each value is a quoted `>`. The attributes past the 256th are dropped, but their quotes must
  // still be followed, or the first dropped value would end the tag early and turn the rest into
  // text.
  for (int i = 0; i < 300; ++i) many += " a" + std::to_string(i) + "=\">\"";
  // A tag after the oversized one shows that the limit holds per tag and that parsing has
  // recovered.
  many += "><div b c><script>x</script>";
  many += "<p";
  for (int i = 0; i < 300; ++i) many += " b" + std::to_string(i);
  many += " onclick=h() b0=y ONCLICK=z type=t>";
  const Seen attrs = RunFinder(many, 0, {.MaxDepth = 512, .MaxAttributes = 256});
  // Both the first div and the p go past 256 attributes, yet one entry is expected for the whole
  // document.
  EXPECT_EQ(attrs.Limits, std::vector<FinderLimit>{FinderLimit::Attributes});
  EXPECT_EQ(attrs.Tags.at(0).Attributes.size(), 256u);
  EXPECT_EQ(attrs.Scripts.at(0).Text, "x");
  // Past the limit the names the sink keeps (here on*) and the tree reads are kept, first of each.
  const SeenTag& p = attrs.Tags.at(2);
  // 256 of the b names, then onclick and type. The second b0 and ONCLICK repeat names already
  // kept, and b256 to b299 are neither on* names nor read by the tree.
  ASSERT_EQ(p.Attributes.size(), 258u);
  EXPECT_EQ(p.Attributes[256].Name + "=" + p.Attributes[256].Value, "onclick=h()");
  EXPECT_EQ(p.Attributes[257].Name + "=" + p.Attributes[257].Value, "type=t");
  EXPECT_EQ(RunFinder(many, 5, {.MaxDepth = 512, .MaxAttributes = 256}), attrs);

  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "<div>";
  deep += "<svg><script>y</script></svg>";
  for (int i = 0; i < 40; ++i) deep += "<span>";
  deep += "<script>z</script>";
  // 40 divs already pass a depth of 16, so the svg, the spans and both scripts lie beyond the
  // limit. The spans go deeper still after the svg has closed, and Depth is again expected one
  // time.
  const Seen depth = RunFinder(deep, 0, {.MaxDepth = 16, .MaxAttributes = 256});
  EXPECT_EQ(depth.Limits, std::vector<FinderLimit>{FinderLimit::Depth});
  ASSERT_EQ(depth.Scripts.size(), 2u);
  EXPECT_EQ(depth.Scripts[0].Text, "y");
  EXPECT_EQ(depth.Scripts[1].Text, "z");
}

// Past the depth limit a deep element's namespace is still known, and an SVG script's text ends only
// where a browser ends it: an end tag matching no open element is ignored.
TEST(ScriptFinder, PastTheDepthLimitScriptsKeepTheirNamespaceAndText) {
  // 20 divs in front of each case pass the depth of 16 before the interesting part starts.
  const FinderLimits limits{.MaxDepth = 16, .MaxAttributes = 256};
  std::string divs;
  for (int i = 0; i < 20; ++i) divs += "<div>";
  // Each case turns on a namespace decision made past the limit. A style in svg is not raw text,
  // so the script in it is found, while a style in foreignObject is HTML raw text and hides x. The
  // desc is an integration point, so z is html, and the p breaks out of the svg, so w is html. In
  // the second case `</m>` and `</g>` match nothing open: they stay in Text and part the runs in
  // Own, but do not end the script.
  const struct {
    std::string Doc;
    std::vector<Expected> Scripts;
    std::string Own;  // of the last one
  } cases[] = {
      {divs + "<svg><style><script>a&amp;</script></style></svg><script>b</script>", {{S, "a&amp;"}, {H, "b"}}, ""},
      {divs + "<svg><script>a</m>b</g>c</script>d", {{S, "a</m>b</g>c"}}, "a|b|c"},
      {divs + "<svg><foreignObject><style><script>x</script></style></foreignObject><script>y</script>",
       {{S, "y"}}, "y"},
      {divs + "<math><mi><svg><desc><script>z</script>", {{H, "z"}}, ""},
      {divs + "<svg><g><p><script>w</script>", {{H, "w"}}, ""},
  };
  for (const auto& c : cases) {
    const Seen seen = RunFinder(c.Doc, 0, limits);
    EXPECT_EQ(seen.Limits, std::vector<FinderLimit>{FinderLimit::Depth}) << c.Doc;
    ASSERT_EQ(seen.Scripts.size(), c.Scripts.size()) << c.Doc;
    for (size_t i = 0; i < c.Scripts.size(); ++i) {
      EXPECT_EQ(seen.Scripts[i].Ns, c.Scripts[i].Ns) << c.Doc << " #" << i;
      EXPECT_EQ(seen.Scripts[i].Text, c.Scripts[i].Text) << c.Doc << " #" << i;
    }
    // An empty Own marks a case whose last script is HTML, where it is not checked.
    if (!c.Own.empty()) {
      EXPECT_EQ(seen.Scripts.back().Own, c.Own) << c.Doc;
    }
    EXPECT_EQ(RunFinder(c.Doc, 3, limits), seen) << c.Doc;
  }
}

// Frameset's frame and frameset elements are made, with their handlers and sources.
TEST(ScriptFinder, FramesetMakesFrames) {
  // The inner frameset has no attributes and therefore no entry in the list. The div has a handler
  // but is ignored inside a frameset, so its absence shows that ignored tags are not reported.
  const Seen seen = RunFinder("<frameset onload=a><frame src=b><frameset><frame onload=c><div onclick=d>");
  std::vector<std::string> names;
  for (const SeenTag& t : seen.Tags) names.push_back(t.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"frameset", "frame", "frame"}));
}

TEST(ScriptFinder, ResetStartsANewDocument) {
  RecordingSink sink;
  ScriptFinder finder(sink);
  // The first document stops inside an open SVG script. Were that state kept, the second
  // document's text would be read as part of the svg.
  const std::string first = "<svg><script>a", second = "<p><script>b</script>";
  finder.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(first.data()), first.size()));
  // Reset comes without Finish, so the open script is discarded and not reported: the single
  // script expected below is the second document's.
  finder.Reset();
  finder.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(second.data()), second.size()));
  finder.Finish();
  ASSERT_EQ(sink.Result.Scripts.size(), 1u);
  EXPECT_EQ(sink.Result.Scripts[0].Text, "b");
  // Offsets start again at 0: `<p><script>` is 3 + 8 = 11 bytes. Counting on from the 14 bytes of
  // the first document would give 25.
  EXPECT_EQ(sink.Result.Scripts[0].Offset, 11u);

  // A document that ended inside a tag past the attribute limit leaves nothing to the next one.
  std::string many = "<p";
  // 300 attributes and no `>` leave the finder inside a tag, beyond whatever attribute limit
  // RunFinder's default sets, when the input ends.
  for (int i = 0; i < 300; ++i) many += " a" + std::to_string(i);
  RecordingSink next;
  ScriptFinder reused(next);
  reused.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(many.data()), many.size()));
  reused.Finish();
  // Drops what the first document reported. This comes before Reset, so anything reported from
  // here on shows up in the comparison.
  next.Result = {};
  reused.Reset();
  reused.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("text"), 4));
  reused.Finish();
  // The reused finder must give the same result as a run over the text alone.
  EXPECT_EQ(next.Result, RunFinder("text"));
}

// Work grows linearly with the input for each hostile shape: 8 times the copies cost at most
// about 12 times the steps.
TEST(ScriptFinder, LinearInEveryHostileShape) {
  // With Open `<b>`, Close `</b>` and n = 2 the document is `<b><b></b></b>`. An empty Close
  // leaves everything open at the end of the input.
  struct Shape {
    const char* Name;
    std::string Open, Close;  // Open repeated n times, then Close repeated n times
  };
  const std::vector<Shape> shapes = {
      {"nested divs", "<div>", "</div>"},
      {"nested formatting", "<b>", "</b>"},
      {"nested unknown tags", "<x>", "</y>"},
      {"nested tables", "<table><tr><td>", ""},
      {"unclosed p and li", "<p><li>", ""},
      {"nested svg", "<svg><g>", "</z>"},
      {"spans then end tags that walk", "<span>", "</em>"},
      {"attributes on one tag", "<a x", ""},
      {"repeated attributes", " a=1", ""},
      {"unclosed comments", "<!-- -", ""},
      {"comment openers", "<!--", "-->"},
      {"character references", "&amp;&#x41;&", ""},
      {"script escapes", "<script><!--<script>", ""},
      {"unclosed attribute values", "<a b='", ""},
      {"nested svg scripts", "<svg><script>&amp;", ""},
      {"nested svg scripts closed", "<svg><script>a<g>", "</g></script>"},
  };
  for (const Shape& s : shapes) {
    const auto build = [&](int n) {
      std::string doc;
      for (int i = 0; i < n; ++i) doc += s.Open;
      for (int i = 0; i < n; ++i) doc += s.Close;
      return doc;
    };
    // Steps are counted instead of time, so the load of the machine plays no part. From 10000 to
    // 80000 copies linear work grows 8 times and quadratic work 64 times; the bound of 12 tells
    // them apart and leaves room for a logarithmic factor, which would give about 10.
    const uint64_t small = FinderSteps(build(10000)), large = FinderSteps(build(80000));
    EXPECT_LE(large, 12 * small) << s.Name << ": " << small << " vs " << large << " steps";
  }
}

}  // namespace
}  // namespace zema::host::testing

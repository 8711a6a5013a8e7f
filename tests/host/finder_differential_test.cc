// The finder against parse5: every script element's text range, exactly, on the examples, on real
// documentation pages, and on seeded tag soup, each also fed in small chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "host/finder_events.h"
#include "host/parse5_reference.h"

namespace zema::host::testing {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares every document whole and in the given chunk sizes; reports at most a few documents.
// parse5 7.1.2 predates today's select content model (a select's content parsed as in body): it is
// compared with the finder's legacy reading of a select, exactly, and the finder's default (both
// readings) must find all of that, and more only in documents with a select. Returns how many
// documents have a script with text.
size_t ExpectAgreement(const std::vector<std::string>& docs, const std::vector<std::string>& names,
                     std::initializer_list<size_t> chunks) {
  const auto reference = Parse5Ranges(docs);
  int failures = 0;
  size_t withText = 0, selectOnly = 0;
  for (size_t i = 0; i < docs.size() && failures < 5; ++i) {
    const std::vector<ScriptRange> legacy = FinderRanges(docs[i], 0, FinderReadings::LegacySelect);
    const std::vector<ScriptRange> whole = FinderRanges(docs[i]);
    withText += std::any_of(whole.begin(), whole.end(), [](const ScriptRange& r) { return r.End > r.Start; });
    const std::string diff = CompareRanges(docs[i], reference[i], legacy);
    if (!diff.empty()) {
      ++failures;
      ADD_FAILURE() << names[i] << ":\n" << diff << "\ndocument: " << docs[i].substr(0, 600);
      continue;
    }
    const bool covered = std::includes(whole.begin(), whole.end(), legacy.begin(), legacy.end(),
                                       [](const ScriptRange& a, const ScriptRange& b) {
                                         return a.Start != b.Start ? a.Start < b.Start : a.End < b.End;
                                       });
    std::string lower = docs[i];
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!covered || (whole != legacy && lower.find("<select") == std::string::npos)) {
      ++failures;
      ADD_FAILURE() << names[i] << ": both readings do not hold the legacy one's scripts, or differ without a select"
                    << "\ndocument: " << docs[i].substr(0, 600);
      continue;
    }
    selectOnly += whole != legacy;
    for (size_t chunk : chunks) {
      if (FinderRanges(docs[i], chunk) != whole ||
          FinderRanges(docs[i], chunk, FinderReadings::LegacySelect) != legacy) {
        ++failures;
        ADD_FAILURE() << names[i] << ": different ranges when fed " << chunk << " bytes at a time";
      }
    }
  }
  if (selectOnly) std::printf("%zu documents with scripts only today's select content model makes\n", selectOnly);
  return withText;
}

TEST(FinderDifferential, Examples) {
  std::vector<std::string> docs, names;
  for (const auto& entry : std::filesystem::directory_iterator(ZEMA_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".html") continue;
    docs.push_back(ReadFile(entry.path()));
    names.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(docs.empty());
  // One byte at a time puts a boundary inside every tag and comment. Seven makes boundaries fall
  // at shifting places, and 4096 leaves long stretches unbroken.
  ExpectAgreement(docs, names, {1, 7, 4096});
}

// Pages from Debian documentation packages (Doxygen, CMake, jQuery UI demos, Sphinx, git's asciidoc)
// that scripts/deps.sh installs (its corpus list).
TEST(FinderDifferential, RealPages) {
  std::vector<std::string> docs, names;
  for (const char* package : {"doxygen-doc", "cmake-doc", "libjs-jquery-ui-docs", "sphinx-doc", "git-doc"}) {
    const std::string command = std::string("dpkg-query -L ") + package + " 2>/dev/null";
    FILE* list = popen(command.c_str(), "r");
    ASSERT_NE(list, nullptr);
    size_t before = docs.size();
    std::array<char, 4096> line{};
    while (fgets(line.data(), line.size(), list)) {
      std::string path(line.data());
      if (!path.empty() && path.back() == '\n') path.pop_back();
      if (path.size() < 5 || path.compare(path.size() - 5, 5, ".html") != 0) continue;
      if (!std::filesystem::is_regular_file(path)) continue;
      docs.push_back(ReadFile(path));
      names.push_back(path);
    }
    pclose(list);
    ASSERT_GT(docs.size(), before) << package << " is not installed; scripts/deps.sh installs it";
  }
  ASSERT_GT(docs.size(), 2000u);
  EXPECT_GT(ExpectAgreement(docs, names, {7, 4096}), 300u) << "too few pages with inline script";
}

// Tag soup: random mixes of the constructs that decide where script text starts and ends.
std::string Soup(std::mt19937& rng) {
  // Halves such as "<scr" and "ipt>" or an unclosed attribute can join with their neighbours into
  // new constructs. Pieces listed twice, such as "x" and "-->", are drawn more often. The NUL
  // piece needs the count constructor, because a plain literal would end at the NUL and give an
  // empty string.
  static const std::vector<std::string> kPieces = {
      "<script>", "</script>", "<script type=module>", "<SCRIPT>", "</script >", "</script/>", "</scripty>",
      "</script a='>'>", "<script/>", "<!--", "-->", "--!>", "<!-->", "<!--->", "<!-- x -->", "<!", "<?x>",
      "</ x>", "</>", "<!DOCTYPE html>", "<![CDATA[", "]]>", "<svg>", "</svg>", "<math>", "</math>",
      "<foreignObject>", "</foreignobject>", "<desc>", "</desc>", "<title>", "</title>", "<mi>", "</mi>",
      "<mtext>", "<annotation-xml encoding=\"text/html\">", "<annotation-xml>", "</annotation-xml>",
      "<mglyph>", "<template>", "</template>", "<select>", "</select>", "<option>", "<optgroup>", "<table>",
      "</table>", "<tr>", "<td>", "</td>", "<caption>", "<colgroup>", "<col>", "<tbody>", "<style>",
      "</style>", "<textarea>", "</textarea>", "<xmp>", "</xmp>", "<iframe>", "</iframe>", "<noscript>",
      "</noscript>", "<noembed>", "</noembed>", "<noframes>", "</noframes>", "<frameset>", "</frameset>",
      "<frame>", "<body>", "</body>", "</html>", "<html>", "<head>", "</head>", "<p>", "</p>", "<div>",
      "</div>", "<b>", "</b>", "<i>", "</i>", "<a href=x>", "</a>", "<br>", "</br>", "<font color=red>",
      "<font>", "<li>", "<ul>", "</ul>", "<dd>", "<input type=hidden>", "<input>", "<img>", "<h1>", "</h1>",
      "<form>", "</form>", "<button>", "</button>", "<object>", "</object>", "<g>", "</g>", "<path/>",
      "<span>", "</span>", "<center>", "<pre>", "<plaintext>", "<keygen>", "<image>", "<rb>", "<ruby>",
      " a=\"x>y\"", " b='<'", " c=d", " e", " onload=\"x\"", "/", "=", "\"", "'", "x", "x", " ", "\n", "\r",
      "&amp;", "&lt;", std::string(1, '\0'), "<", ">", "-", "--", "<!--<script>", "-->", "</SCRIPT",
      "<script><!--", "<scr", "ipt>", "<!--<script>x</script>-->", "<div a=\"", "\">"};
  std::string doc;
  const int pieces = std::uniform_int_distribution<int>(3, 40)(rng);
  for (int i = 0; i < pieces; ++i) {
    const std::string& piece = kPieces[std::uniform_int_distribution<size_t>(0, kPieces.size() - 1)(rng)];
    // Everything after this tag is text to the parser, so three out of four draws are dropped to
    // keep most documents varied. A dropped draw still uses up a turn.
    if (piece == "<plaintext>" && std::uniform_int_distribution<int>(0, 3)(rng) != 0) continue;
    doc += piece;
  }
  return doc;
}

TEST(FinderDifferential, TagSoup) {
  // The fixed seed makes a failing document reproducible with the same standard library; the
  // distributions may give other values with another one.
  std::mt19937 rng(20261225);
  std::vector<std::string> docs, names;
  for (int i = 0; i < 40000; ++i) {
    std::string doc = Soup(rng);
    // Every third one truncated somewhere: input that ends inside any construct.
    if (i % 3 == 0 && doc.size() > 1) doc.resize(std::uniform_int_distribution<size_t>(1, doc.size() - 1)(rng));
    docs.push_back(doc);
    names.push_back("soup " + std::to_string(i));
  }
  // There is no 4096 here: 40 pieces of at most 37 bytes make 1480, so such a chunk would hold the
  // whole document.
  ExpectAgreement(docs, names, {1, 7});
}

// Small documents split at every point into two chunks and fed whole give the same ranges.
TEST(FinderDifferential, EverySplitOfSmallDocuments) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    // The cap bounds the work: at most 95 cuts for each of 300 documents, or 28500 split runs.
    const std::string doc = Soup(rng).substr(0, 96);
    const std::vector<ScriptRange> whole = FinderRanges(doc);
    // Starts at 1 and stops before the end, so both chunks hold at least one byte. A one-byte
    // document has no cut to try.
    for (size_t cut = 1; cut < doc.size(); ++cut) {
      const std::vector<ScriptRange> split = Ranges(RunFinderSplit(doc, cut));
      // Parse5 isn't asked here: this shows only that splitting changes nothing, while the tests
      // above judge whether the ranges are right.
      ASSERT_EQ(split, whole) << "split at " << cut << " of: " << doc;
    }
  }
}

}  // namespace
}  // namespace zema::host::testing

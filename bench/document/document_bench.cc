// The document readers on generated pages of about 4 MB, in memory: an XHTML page through the XML
// reader and the same page through the HTML finder; a page in ISO-2022-JP and in Shift_JIS through
// their iconv views, and its UTF-8 twin read as bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "carriers/block_finder.h"
#include "document/page_text.h"
#include "document/xml/xml_reader.h"

namespace {

constexpr size_t kParagraphs = 40000;

std::string Page(const std::string& head, const std::string& paragraph) {
  std::string page = head;
  for (size_t i = 0; i < kParagraphs; ++i)
    page += i % 10 ? paragraph : "<script>var total = 0; for (var i = 0; i &lt; 10; i++) total += i;</script>\n";
  return page + "</body></html>\n";
}

const std::string& Xhtml() {
  static const std::string page =
      Page("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>\n",
           "<p class=\"x\">Lorem ipsum <a href=\"https://example.invalid/?a=1&amp;b=2\">link</a> dolor.</p>\n");
  return page;
}

// The same text in each encoding: "こんにちは" (five characters of JIS X 0208) and ASCII.
const std::string& Japanese(const std::string& charset) {
  static const std::string iso = Page("<html><body>\n", "<p>\x1b$B$3$s$K$A$O\x1b(B hello</p>\n");
  static const std::string sjis = Page("<html><body>\n", "<p>\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd hello</p>\n");
  static const std::string utf8 =
      Page("<html><body>\n", "<p>\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf hello</p>\n");
  return charset == "iso-2022-jp" ? iso : charset == "shift_jis" ? sjis : utf8;
}

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool NoPluginTypes(const std::string&) { return false; }

void BM_XmlReader(benchmark::State& state) {
  zema::host::XmlReader reader(NoPluginTypes);
  for (auto _ : state) benchmark::DoNotOptimize(reader.Read(Bytes(Xhtml())).Carriers.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Xhtml().size()));
}
BENCHMARK(BM_XmlReader)->Unit(benchmark::kMillisecond);

void BM_HtmlFinderOnXhtml(benchmark::State& state) {
  zema::host::BlockFinder finder(NoPluginTypes, {});
  for (auto _ : state) benchmark::DoNotOptimize(finder.FindHtml(Bytes(Xhtml())).Carriers.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Xhtml().size()));
}
BENCHMARK(BM_HtmlFinderOnXhtml)->Unit(benchmark::kMillisecond);

void BM_PageText(benchmark::State& state, const char* charset) {
  const std::string& page = Japanese(charset);
  for (auto _ : state)
    benchmark::DoNotOptimize(zema::host::ReadPageText(Bytes(page), false, charset).View.Text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK_CAPTURE(BM_PageText, iso_2022_jp, "iso-2022-jp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PageText, shift_jis, "shift_jis")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PageText, utf_8, "utf-8")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

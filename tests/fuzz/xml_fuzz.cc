// The XML reader on any document, in a charset the input chooses: the view's offsets climb to the
// document's end, every carrier lies inside the document, and feeding expat in the chunks the input
// chooses gives what feeding it whole gives.
// Blanking every carrier as the scanner does (a single space over its raw range, an edit inside one
// already written covered by it) keeps a well-formed document well-formed, and reading the output
// again finds no carrier but blank ones.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/page_text.h"
#include "document/xml/xml_reader.h"
#include "fuzz_check.h"

namespace zema::fuzz {
namespace {

struct Found {
  host::CarrierKind Kind;
  uint64_t Offset, Length;
  bool InPlace;
  std::string Text;
  bool operator==(const Found&) const = default;
};

struct Reading {
  bool WellFormed;
  host::TextEncoding Encoding;
  std::vector<Found> Carriers;
};

// The labels a door may declare, the first none: those read byte by byte and those converted.
constexpr const char* kCharsets[] = {"", "utf-8", "windows-1252", "utf-16le", "shift_jis", "iso-2022-jp", "gb18030"};

Reading Read(host::XmlReader& reader, std::string_view document, size_t chunk, const char* charset = "") {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(document.data()), document.size());
  const host::PageText text = host::ReadPageText(bytes, true, charset);
  if (text.HasView) {
    const auto& offsets = text.View.Offsets;
    FUZZ_CHECK(offsets.size() == text.View.Text.size() + 1, "%zu offsets for %zu bytes of view", offsets.size(),
               text.View.Text.size());
    // UTF-16 drops an odd last byte.
    const size_t end = text.Encoding == host::TextEncoding::Bytes ? document.size() : document.size() & ~size_t{1};
    FUZZ_CHECK(offsets.back() == end, "the view ends at %u of %zu", offsets.back(), document.size());
    for (size_t i = 1; i < offsets.size(); ++i) FUZZ_CHECK(offsets[i - 1] <= offsets[i], "offsets that go back");
  }
  const host::XmlCarriers found = reader.Read(text, bytes, chunk);
  Reading reading{found.WellFormed, found.Encoding, {}};
  for (const host::Carrier& c : found.Carriers) {
    FUZZ_CHECK(c.Offset + c.Length <= document.size(), "a carrier at %llu+%llu in %zu bytes",
               static_cast<unsigned long long>(c.Offset), static_cast<unsigned long long>(c.Length), document.size());
    if (c.InPlace && found.Encoding == host::TextEncoding::Bytes)
      FUZZ_CHECK(c.Text.empty(), "an in-place carrier with a copy of its text");
    reading.Carriers.push_back({c.Kind, c.Offset, c.Length, c.InPlace, c.Text});
  }
  return reading;
}

std::string Blanked(std::string_view document, std::vector<Found> carriers) {
  std::stable_sort(carriers.begin(), carriers.end(), [](const Found& a, const Found& b) {
    return a.Offset != b.Offset ? a.Offset < b.Offset : a.Length > b.Length;
  });
  std::string out;
  uint64_t at = 0;
  for (const Found& c : carriers) {
    if (c.Offset < at) {
      FUZZ_CHECK(c.Offset + c.Length <= at, "carriers at %llu and before %llu overlap without nesting",
                 static_cast<unsigned long long>(c.Offset), static_cast<unsigned long long>(at));
      continue;
    }
    out.append(document.substr(at, c.Offset - at));
    out += ' ';
    at = c.Offset + c.Length;
  }
  out.append(document.substr(at));
  return out;
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\n\r") == std::string_view::npos; }

}  // namespace
}  // namespace zema::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema::fuzz;
  namespace host = zema::host;
  Settings settings(data, size);
  const size_t chunk = 1 + settings.Byte() % 64;
  const char* charset = kCharsets[settings.Byte() % std::size(kCharsets)];
  const std::string_view document(reinterpret_cast<const char*>(settings.Rest()), settings.RestSize());

  host::XmlReader reader([](const std::string& type) { return type == "text/x-plugin"; });
  const Reading whole = Read(reader, document, document.size() + 1, charset);
  const Reading chunked = Read(reader, document, chunk, charset);
  FUZZ_CHECK(chunked.WellFormed == whole.WellFormed, "well-formed whole: %d, in chunks of %zu: %d", whole.WellFormed,
             chunk, chunked.WellFormed);
  // Expat may stop at an error at another point of a chunk: only a well-formed reading must agree.
  if (whole.WellFormed)
    FUZZ_CHECK(chunked.Carriers == whole.Carriers, "%zu carriers whole, %zu in chunks of %zu", whole.Carriers.size(),
               chunked.Carriers.size(), chunk);
  // The blanks below are single bytes written into the document as it is: a UTF-16 or converted
  // document's are the scanner's to write.
  if (!whole.WellFormed || whole.Carriers.empty() || whole.Encoding != host::TextEncoding::Bytes || *charset) return 0;

  const std::string output = Blanked(document, whole.Carriers);
  const Reading again = Read(reader, output, output.size() + 1);
  FUZZ_CHECK(again.WellFormed, "blanking %zu carriers made the document ill-formed", whole.Carriers.size());
  for (const Found& c : again.Carriers) {
    const std::string_view text = c.InPlace ? std::string_view(output).substr(c.Offset, c.Length) : c.Text;
    FUZZ_CHECK(IsBlank(text), "a %s carrier at %llu after blanking",
               std::string(host::CarrierName(c.Kind)).c_str(), static_cast<unsigned long long>(c.Offset));
  }
  return 0;
}

// FileScanner with the real plug-in on any page, narrow or UTF-16, its scanner a recorder of the
// literals the plug-in hands it that reports every literal holding EVIL:
// - each script's text given a first character the plug-in's width rule would misread (a NUL, the
//   bytes of a mark, U+2000 or U+2028 in a UTF-16 page) hands the scanner the same literals as the
//   same page with a plain first character;
// - the filtered page keeps the page's encoding and length parity, a UTF-16 page stays valid UTF-16,
//   and filtering it again finds nothing new (with every script removed: the output is a fixed point).
#include <zema/zema.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "carriers/block_finder.h"
#include "context_scanner.h"
#include "fuzz_check.h"
#include "runtime/file_scanner.h"
#include "scanner/host_objects.h"
#include "scanner/plugin_host.h"

namespace zema::fuzz {
namespace {

// Every literal of a run, a context's literals after an empty marker line.
std::vector<std::string> g_literals;
// Whether a literal holding EVIL is a detection. Off while literals are compared: with no edits the
// page is read once, and each script's lead stands at its start.
bool g_detects = true;

class RecordingContext final : public zema::ScanContext {
 public:
  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override {
    return host::AnswerQuery(this, id, out);
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
  int32_t ZEMA_CALL Release() override {
    const int32_t left = --Refs_;
    if (left == 0) delete this;
    return left;
  }
  zema::Result ZEMA_CALL BeginScan(zema::HostContext*, int32_t) override {
    g_literals.emplace_back();
    return zema::RESULT_OK;
  }
  int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) override {
    std::string literal(reinterpret_cast<const char*>(bytes), count > 0 ? static_cast<size_t>(count) : 0);
    Found_ = Found_ || literal.find("EVIL") != std::string::npos;
    g_literals.push_back("=" + literal);
    return 0;
  }
  uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) override {
    if (!Found_ || !g_detects || !category || !name) return 0;
    *category = 300;
    *name = "Evil";
    return 1;
  }

 private:
  int32_t Refs_ = 0;
  bool Found_ = false;
};

using RecordingScanner = ContextScanner<RecordingContext>;

struct Plugin {
  RecordingScanner Scanner;
  std::unique_ptr<host::PluginLibrary> Library;
  std::unique_ptr<host::PluginHost> Host;
  std::unique_ptr<host::FileScanner> Detect, Remove;
  std::unique_ptr<host::BlockFinder> Finder;
};

Plugin& Loaded() {
  static Plugin* plugin = [] {
    auto* p = new Plugin();
    std::string error;
    p->Library = host::PluginLibrary::Load(ZEMA_PLUGIN_PATH, error);
    FUZZ_CHECK(p->Library != nullptr, "%s", error.c_str());
    p->Host = host::PluginHost::Create(*p->Library, &p->Scanner, error);
    FUZZ_CHECK(p->Host != nullptr, "%s", error.c_str());
    host::ScanSettings settings;
    p->Detect = std::make_unique<host::FileScanner>(*p->Host, settings);
    settings.RemoveScripts = true;
    p->Remove = std::make_unique<host::FileScanner>(*p->Host, settings);
    FUZZ_CHECK(p->Detect->Ready() && p->Remove->Ready(), "no session");
    p->Finder = std::make_unique<host::BlockFinder>(
        [p](const std::string& type) { return p->Host->AcceptsMimeType(type); }, host::FinderLimits{});
    return p;
  }();
  return *plugin;
}

// Characters as the page's bytes: one byte each, or one UTF-16 unit each.
std::vector<uint8_t> Encode(const std::vector<uint16_t>& units, host::TextEncoding encoding) {
  std::vector<uint8_t> out;
  for (uint16_t u : units) {
    const auto high = static_cast<uint8_t>(u >> 8), low = static_cast<uint8_t>(u);
    if (encoding == host::TextEncoding::Bytes) out.push_back(low);
    else if (encoding == host::TextEncoding::Utf16Be) out.insert(out.end(), {high, low});
    else out.insert(out.end(), {low, high});
  }
  return out;
}

// Whether the carrier lies inside another one (an SVG script's text holds its child markup).
bool Nested(const host::Carrier& c, const std::vector<host::Carrier>& carriers) {
  for (const host::Carrier& other : carriers) {
    if (&other != &c && other.Offset <= c.Offset && c.Offset < other.Offset + other.Length) return true;
  }
  return false;
}

// The page with lead + ";\n" put in front of the text of every HTML script that lies in no other
// carrier (an SVG script's text is markup, where a NUL is not the script's own).
std::vector<uint8_t> WithLeads(const std::vector<uint8_t>& page, const std::vector<host::Carrier>& carriers,
                               const std::vector<uint8_t>& lead) {
  std::vector<uint8_t> out = page;
  for (auto c = carriers.rbegin(); c != carriers.rend(); ++c) {
    if (c->Kind == host::CarrierKind::Script && !Nested(*c, carriers))
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(c->Offset), lead.begin(), lead.end());
  }
  return out;
}

std::vector<std::string> Literals(host::FileScanner& scanner, std::vector<uint8_t> page) {
  g_literals.clear();
  g_detects = false;
  (void)scanner.Scan(std::move(page), host::DocumentKind::Html);
  g_detects = true;
  return std::move(g_literals);
}

bool ValidUtf16(const std::vector<uint8_t>& bytes, bool bigEndian) {
  if (bytes.size() % 2) return false;
  bool expectLow = false;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const uint16_t u = bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
    const bool high = u >= 0xD800 && u < 0xDC00, low = u >= 0xDC00 && u < 0xE000;
    if (low != expectLow) return false;
    expectLow = high;
  }
  return !expectLow;
}

}  // namespace
}  // namespace zema::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema;
  using namespace zema::fuzz;
  using host::TextEncoding;
  Plugin& plugin = Loaded();
  Settings settings(data, size);
  const uint8_t choice = settings.Byte();
  static constexpr TextEncoding kEncodings[] = {TextEncoding::Bytes, TextEncoding::Utf16Le, TextEncoding::Utf16Be};
  const TextEncoding encoding = kEncodings[(choice & 3) % 3];
  // The page's characters: the input's bytes as Latin-1, short enough that no script is too large.
  std::vector<uint16_t> units;
  if (encoding != TextEncoding::Bytes) units.push_back(0xFEFF);
  for (size_t i = 0; i < std::min<size_t>(settings.RestSize(), 8000); ++i) units.push_back(settings.Rest()[i]);
  const std::vector<uint8_t> page = Encode(units, encoding);
  if (host::DetectEncoding(page) != encoding) return 0;  // narrow text that starts with a mark is UTF-16

  // Literals: a misleading first character changes none.
  const host::FoundCarriers found = plugin.Finder->FindHtml(page);
  static const std::vector<uint16_t> kNarrowLeads[] = {{0}, {0, 0}, {' ', 0}, {0xFF, 0xFE}, {0xFE, 0xFF}, {0xFE, 0}};
  static const std::vector<uint16_t> kWideLeads[] = {{0x2000}, {0x2028}, {0xFEFF}, {0}, {0x2000, 0x2028}};
  const std::vector<uint16_t>& lead = encoding == TextEncoding::Bytes ? kNarrowLeads[(choice >> 2) % 6]
                                                                      : kWideLeads[(choice >> 2) % 5];
  std::vector<uint16_t> plain = {';', '\n'}, odd = lead;
  odd.insert(odd.end(), plain.begin(), plain.end());
  const std::vector<std::string> expected = Literals(*plugin.Detect, WithLeads(page, found.Carriers, Encode(plain, encoding)));
  const std::vector<std::string> seen = Literals(*plugin.Detect, WithLeads(page, found.Carriers, Encode(odd, encoding)));
  // An undeclared narrow page with an escape is also read as ISO-2022-JP, where a byte put in front of
  // a script shifts the pairing of the two-byte text after it: the lead is not neutral there.
  const bool stateful = encoding == TextEncoding::Bytes && std::find(page.begin(), page.end(), 0x1B) != page.end();
  FUZZ_CHECK(stateful || seen == expected, "lead %04X: %zu literal lines, %zu with a plain first character", lead[0],
             seen.size(), expected.size());

  // Blanks: in the page's encoding and width, and nothing found again.
  host::FileScanner& scanner = (choice & 0x80) ? *plugin.Remove : *plugin.Detect;
  const host::FileOutcome first = scanner.Scan(page, host::DocumentKind::Html);
  const std::vector<uint8_t>& out = first.Filtered;
  FUZZ_CHECK(host::DetectEncoding(out) == encoding, "the filtered page's encoding changed");
  if (encoding != TextEncoding::Bytes) {
    FUZZ_CHECK(ValidUtf16(out, encoding == TextEncoding::Utf16Be), "the filtered page is not UTF-16 (%zu bytes)",
               out.size());
  }
  const host::FileOutcome again = scanner.Scan(out, host::DocumentKind::Html);
  if (choice & 0x80) {
    FUZZ_CHECK(again.Filtered == out, "removing again changed the page (%zu bytes, then %zu)", out.size(),
               again.Filtered.size());
  } else {
    // Nested carriers too: an SVG script is scanned over its own text, which no blank inside it touches.
    for (const host::BlockReport& report : again.Reports)
      FUZZ_CHECK(report.Action != host::BlockAction::Blanked, "found again at %d after blanking", report.Offset);
  }
  return 0;
}

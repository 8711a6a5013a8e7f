// The gateway's streamed path (ResponseStream: the body decoded as it comes, StreamScanner, encoded
// again) with the real plug-in on any page, cut into pieces at points the input chooses, its later
// readings starting where the input says, under any Content-Type and coding, its scanner one that
// detects every literal holding EVIL:
// - a page encoded with gzip, deflate, raw deflate, br or two of them stacked comes out, decoded, as
//   FileScanner::Scan filters the whole page, with the same findings (offset, length, action, name)
//   and the same verdict on whether it was scanned completely;
// - a page whose later readings, started at the first edit, read a part already sent differently
//   is held back from there and not scanned completely; started at once they give Scan's page;
// - the input's own bytes as a coded body either decode (and then the same holds) or end in a clear
//   error (Unscannable with a reason), and what is released then is never a crash.
// ZEMA_FUZZ_KEEP=PATH writes a mismatch's two pages to PATH.streamed and PATH.whole.
#include <zema/zema.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "content_coding.h"
#include "context_scanner.h"
#include "fuzz_check.h"
#include "response_filter.h"
#include "response_stream.h"
#include "runtime/file_scanner.h"
#include "scanner/host_objects.h"
#include "scanner/plugin_host.h"

namespace zema::fuzz {
namespace {

class EvilContext final : public zema::ScanContext {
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
    Found_ = false;
    return zema::RESULT_OK;
  }
  int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) override {
    const std::string_view literal(reinterpret_cast<const char*>(bytes), count > 0 ? static_cast<size_t>(count) : 0);
    Found_ = Found_ || literal.find("EVIL") != std::string_view::npos;
    return 0;
  }
  uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) override {
    if (!Found_ || !category || !name) return 0;
    *category = 300;
    *name = "Evil";
    return 1;
  }

 private:
  int32_t Refs_ = 0;
  bool Found_ = false;
};

using EvilScanner = ContextScanner<EvilContext>;

struct Plugin {
  EvilScanner Scanner;
  std::unique_ptr<host::PluginLibrary> Library;
  std::unique_ptr<host::PluginHost> Host;
  std::unique_ptr<host::FileScanner> Detect, Remove;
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
    return p;
  }();
  return *plugin;
}

using icap::ContentCoding;

struct Coding {
  const char* Header;
  std::vector<ContentCoding> Layers;  // in the order the sender applied them
};

const Coding kCodings[] = {
    {"", {}},
    {"gzip", {ContentCoding::Gzip}},
    {"deflate", {ContentCoding::Deflate}},
    {"deflate", {ContentCoding::RawDeflate}},
    {"br", {ContentCoding::Brotli}},
    {"gzip, br", {ContentCoding::Gzip, ContentCoding::Brotli}},
    {"deflate, gzip", {ContentCoding::Deflate, ContentCoding::Gzip}},
    {"x-gzip", {ContentCoding::Gzip}},
};

// Content-Type values the service classifies: pages in each width, a converted charset, XML, SVG, a
// script, and none (sniffed).
const char* const kTypes[] = {
    "text/html", "text/html; charset=utf-16le", "text/html; charset=utf-16be", "text/html; charset=shift_jis",
    "application/xhtml+xml", "image/svg+xml", "application/javascript", nullptr,
};

std::vector<uint8_t> Encode(const std::vector<ContentCoding>& layers, std::vector<uint8_t> bytes) {
  for (ContentCoding coding : layers) {
    std::vector<uint8_t> out;
    FUZZ_CHECK(icap::EncodeBody(coding, bytes, out), "encoding %zu bytes failed", bytes.size());
    bytes = std::move(out);
  }
  return bytes;
}

// What the client decodes from what was sent: the layers undone in reverse.
std::vector<uint8_t> Decode(const std::vector<ContentCoding>& layers, std::vector<uint8_t> bytes) {
  for (auto coding = layers.rbegin(); coding != layers.rend(); ++coding) {
    icap::DecodeResult back = icap::DecodeBody(*coding == ContentCoding::RawDeflate ? ContentCoding::Deflate : *coding,
                                               bytes, icap::DecodeLimits{});
    FUZZ_CHECK(back.Status == icap::DecodeStatus::Ok, "the output does not decode: %s", back.Error.c_str());
    bytes = std::move(back.Bytes);
  }
  return bytes;
}

// The same findings: two readings' carriers at one offset may be reported in either order.
bool SameReports(const host::FileOutcome& a, const host::FileOutcome& b) {
  auto key = [](const host::FileOutcome& o) {
    std::vector<std::tuple<int32_t, int32_t, int, std::string>> out;
    for (const host::BlockReport& r : o.Reports) out.emplace_back(r.Offset, r.Length, static_cast<int>(r.Action), r.Name);
    std::sort(out.begin(), out.end());
    return out;
  };
  return key(a) == key(b);
}

}  // namespace
}  // namespace zema::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema;
  using namespace zema::fuzz;
  Plugin& plugin = Loaded();
  Settings settings(data, size);
  const uint8_t choice = settings.Byte();
  const Coding& coding = kCodings[choice & 7];
  const char* type = kTypes[(choice >> 3) & 7];
  const bool raw = choice & 0x40;  // the input's bytes are the coded body as it came
  host::FileScanner& worker = (choice & 0x80) ? *plugin.Remove : *plugin.Detect;
  // Where the body is cut: up to 15 points, each a fraction of its length. Kept whole (as a body the
  // service answers whole), perhaps going on as a stream after one of the first pieces; streamed, the
  // readings after the first start at the default replay limit, or after 0 to 6 KB handed on.
  const uint8_t pieces = settings.Byte();
  std::vector<uint16_t> cuts(pieces & 15);
  const bool whole = pieces & 0x10;
  const size_t streamAfter = pieces >> 5;  // 0: kept whole to the end
  const size_t replay = whole || streamAfter == 0 ? host::StreamScanner::kReplayBytes : (streamAfter - 1) * 1024u;
  for (uint16_t& cut : cuts) cut = settings.Word();
  const std::span<const uint8_t> rest(settings.Rest(), std::min<size_t>(settings.RestSize(), 16000));
  const std::vector<uint8_t> input(rest.begin(), rest.end());

  const std::vector<uint8_t> body = raw ? input : Encode(coding.Layers, input);
  std::vector<size_t> points;
  for (uint16_t cut : cuts) points.push_back(body.empty() ? 0 : cut * body.size() / 65536);
  points.push_back(body.size());
  std::sort(points.begin(), points.end());

  const icap::GatewaySettings gateway;
  const host::DocumentClass document =
      icap::ClassifyResponse(type, std::span(body).first(std::min<size_t>(body.size(), 1024)));
  if (document.Kind == host::DocumentKind::NotScanned) return 0;
  icap::ResponseStream stream(worker, gateway, replay);
  if (!stream.Begin(document, coding.Header, whole)) {
    FUZZ_CHECK(!stream.Problem().empty(), "a coding refused without a reason");
    return 0;
  }
  std::vector<uint8_t> out;
  icap::ResponseStream::State state = icap::ResponseStream::State::Scanning;
  size_t at = 0;
  size_t fed = 0;
  for (size_t point : points) {
    state = stream.Feed(std::span(body).subspan(at, point - at), out);
    at = point;
    if (state == icap::ResponseStream::State::Unscannable) break;
    if (whole && ++fed == streamAfter) state = stream.Stream(out);
    if (state == icap::ResponseStream::State::Unscannable) break;
  }
  if (state != icap::ResponseStream::State::Unscannable) state = stream.Finish(out);
  if (state == icap::ResponseStream::State::Unscannable) {
    FUZZ_CHECK(raw, "an encoded page could not be scanned: %s", stream.Problem().c_str());
    FUZZ_CHECK(!stream.Problem().empty(), "unscannable without a reason");
    std::vector<uint8_t> released;
    stream.Release(released);
    return 0;
  }

  // The decoded page, whole, through FileScanner as zema-scan reads it.
  std::vector<uint8_t> page = input;
  if (raw) {
    const icap::DecodeResult whole = [&] {
      icap::DecodeResult r;
      r.Bytes = body;
      for (auto c = coding.Layers.rbegin(); c != coding.Layers.rend(); ++c) {
        r = icap::DecodeBody(*c == ContentCoding::RawDeflate ? ContentCoding::Deflate : *c, r.Bytes, gateway.Limits);
        if (r.Status != icap::DecodeStatus::Ok) break;
      }
      return r;
    }();
    FUZZ_CHECK(whole.Status == icap::DecodeStatus::Ok, "decoded in pieces, not whole: %s", whole.Error.c_str());
    page = whole.Bytes;
  }
  if (state == icap::ResponseStream::State::Skipped) {
    FUZZ_CHECK(document.SniffBinary, "skipped a declared page");
    FUZZ_CHECK(out == body, "a skipped body changed");
    return 0;
  }
  // A "deflate" body without its zlib wrapper goes back raw; the client's decoder takes both.
  const std::vector<uint8_t> got = stream.Identity() ? out : Decode(coding.Layers, out);
  const host::FileOutcome& streamed = stream.Outcome();
  // An undeclared page whose ISO-2022-JP escapes come only after part of it was sent, and whose reading
  // both ways then differs from what was sent: the rest is held back and the page not scanned.
  static constexpr std::string_view kLateEscape = "read another way once part of it was sent";
  const bool readOtherWay =
      !streamed.Unscanned.empty() && streamed.Unscanned.back().Reason.find(kLateEscape) != std::string::npos;
  // Held back for good is what makes the gateway cut such a page off, whatever its failure setting.
  FUZZ_CHECK(!readOtherWay || stream.HeldBack(), "read another way, not held back");
  if (readOtherWay) return 0;
  // The readings after the first, started at its first edit, read a part it had sent differently (a
  // later edit reshaped how it reads): the rest is held back and the page not scanned. With them
  // started at once (a replay limit of 0) the page comes out as Scan gives it.
  const bool diverged = !streamed.Unscanned.empty() && streamed.Unscanned.back().Reason == host::StreamScanner::kDiverged;
  FUZZ_CHECK(!diverged || replay > 0, "diverged with the readings started at once");
  FUZZ_CHECK(diverged == stream.HeldBack(), "diverged %d, held back %d", diverged, stream.HeldBack());
  if (diverged) return 0;
  const host::FileOutcome expected = worker.Scan(page, document);
  if (const char* keep = std::getenv("ZEMA_FUZZ_KEEP"); keep && got != expected.Filtered) {
    std::FILE* f = std::fopen((std::string(keep) + ".streamed").c_str(), "wb");
    std::fwrite(got.data(), 1, got.size(), f);
    std::fclose(f);
    f = std::fopen((std::string(keep) + ".whole").c_str(), "wb");
    std::fwrite(expected.Filtered.data(), 1, expected.Filtered.size(), f);
    std::fclose(f);
  }
  FUZZ_CHECK(got == expected.Filtered, "streamed %zu bytes, whole %zu (%zu pieces)", got.size(),
             expected.Filtered.size(), points.size());
  FUZZ_CHECK(SameReports(streamed, expected), "%zu reports streamed, %zu whole", streamed.Reports.size(),
             expected.Reports.size());
  FUZZ_CHECK(streamed.Unscanned.empty() == expected.Unscanned.empty(), "streamed %zu unscanned, whole %zu",
             streamed.Unscanned.size(), expected.Unscanned.size());
  return 0;
}

// Process, reached the way a host reaches it: GetFactory, CreateInstance, AttachScanners, CreateSession,
// SetHost, then Process for up to three blocks of one document, and teardown. The input chooses the
// document's bytes and width (one byte, or two with a byte-order mark in either order), the blocks'
// offsets (out-of-range ones among them), the scan flag, the host's policy and exemption, and what the
// scanners do (fail to make a context, stop early, detect a literal equal to a chosen text). Afterwards
// every object and context is gone (GetObjectCount is back), the document was changed only over a
// block, only after a report in the same call and only with a blank; no spill file is left.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "faults/faulty_services.h"
#include "mocks/quiet_host.h"
#include "scratch_dir.h"
#include "zema/zema.h"

namespace zema::fuzz {
namespace {

// Holds bytes the plug-in may only read, and checks each replacement it is asked for: it covers the
// block being processed, comes after a report in the same call, and writes a blank.
class RecordingDocument final : public ScriptDocument {
 public:
  explicit RecordingDocument(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
  Result ZEMA_CALL QueryInterface(const Guid*, void** out) override {
    *out = nullptr;
    return RESULT_NO_INTERFACE;
  }
  int32_t ZEMA_CALL AddRef() override { return 1; }
  int32_t ZEMA_CALL Release() override { return 1; }
  const uint8_t* ZEMA_CALL GetBuffer() override { return Bytes.data(); }
  Result ZEMA_CALL SetPosition(int32_t) override { return RESULT_OK; }
  Result ZEMA_CALL ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes, int32_t newCount) override {
    FUZZ_CHECK(Host->Reports > ReportsBefore, "a blank with no report before it");
    FUZZ_CHECK(start == BlockStart && count == BlockLength, "blank of %d+%d for the block %d+%d", start, count,
               BlockStart, BlockLength);
    FUZZ_CHECK(newCount == 1 || newCount == 2, "a blank of %d bytes", newCount);
    const bool narrowBlank = newCount == 1 && bytes[0] == 0x20;
    const bool wideBlank = newCount == 2 && ((bytes[0] == 0x20 && bytes[1] == 0) || (bytes[0] == 0 && bytes[1] == 0x20));
    FUZZ_CHECK(narrowBlank || wideBlank, "the blank is not a space");
    ++Replacements;
    return RESULT_OK;
  }

  std::vector<uint8_t> Bytes;
  test::QuietHost* Host = nullptr;
  int32_t ReportsBefore = 0;
  int32_t BlockStart = 0;
  int32_t BlockLength = 0;
  int32_t Replacements = 0;
};

// The document: the rest of the input, as it is or as UTF-16 text with a byte-order mark.
std::vector<uint8_t> MakeDocument(uint8_t width, const uint8_t* text, size_t size) {
  std::vector<uint8_t> bytes;
  if (width == 1 || width == 2) {
    const bool big = width == 2;
    bytes = big ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (size_t i = 0; i < size; ++i) {
      bytes.push_back(big ? 0 : text[i]);
      bytes.push_back(big ? text[i] : 0);
    }
  } else {
    bytes.assign(text, text + size);
  }
  return bytes;
}

// A block inside the document for most choices; now and then one the plug-in must not read at all
// (a negative offset or length, or a length at the size limit).
void ChooseBlock(Settings& settings, size_t documentSize, int32_t& start, int32_t& length) {
  const uint8_t kind = settings.Byte();
  const auto size = static_cast<uint32_t>(documentSize);
  const uint32_t a = settings.Word();
  const uint32_t b = settings.Word();
  switch (kind % 8) {
    case 5: start = -1 - static_cast<int32_t>(a); length = static_cast<int32_t>(b % (size + 1)); return;
    case 6: start = static_cast<int32_t>(a % (size + 1)); length = -1 - static_cast<int32_t>(b); return;
    case 7: start = static_cast<int32_t>(a % (size + 1)); length = SCRIPT_SIZE_LIMIT + static_cast<int32_t>(b); return;
    default:
      start = static_cast<int32_t>(kind & 8 ? 0 : a % (size + 1));
      length = static_cast<int32_t>(kind & 16 ? size - start : b % (size - start + 1));
  }
}

}  // namespace
}  // namespace zema::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema;
  using namespace zema::fuzz;
  (void)ScratchDir();
  Settings settings(data, size);
  const uint8_t policy = settings.Byte();
  const uint8_t scanning = settings.Byte();
  const uint8_t width = settings.Byte() % 4;
  const uint8_t blocks = 1 + settings.Byte() % 3;
  int32_t starts[3], lengths[3];
  uint32_t flags[3];
  // The offsets are chosen once the document's size is known; their bytes come first.
  uint8_t blockBytes[3][5];
  for (auto& block : blockBytes) {
    for (uint8_t& b : block) b = settings.Byte();
  }
  const size_t markerLength = 1 + settings.Byte() % 4;
  std::string marker;
  for (size_t i = 0; i < markerLength; ++i) marker.push_back(static_cast<char>(settings.Byte()));
  const size_t textSize = settings.RestSize();
  if (textSize > 64 * 1024) return 0;
  RecordingDocument document(MakeDocument(width, settings.Rest(), textSize));
  for (int i = 0; i < blocks; ++i) {
    Settings blockSettings(blockBytes[i], 5);
    ChooseBlock(blockSettings, document.Bytes.size(), starts[i], lengths[i]);
    flags[i] = blockBytes[i][0] & 0x80 ? 0 : ZEMA_PROCESS_FLAG_SCAN;
  }
  const std::vector<uint8_t> original = document.Bytes;

  test::QuietHost host;
  ExemptionRecord records[2] = {};
  host.Blocked = policy & 1;
  if (policy & 2) host.Exemptions = {records, records + 1 + ((policy >> 2) & 1)};
  records[0].CategoryMask = policy & 8 ? 0xFFFFFFFFu : (policy & 16 ? CategoryBit(CATEGORY_SCRIPT) : 0);
  records[1].CategoryMask = 0xFFFFFFFFu;  // never looked at: only the first record counts
  document.Host = &host;

  test::AcceptingScanner scanners[2];
  scanners[0].FailCreate = scanning & 1;
  scanners[0].StopAfter = (scanning >> 1) & 7;
  scanners[0].Match = marker;
  scanners[1].StopAfter = (scanning >> 4) & 7;
  scanners[1].Match = std::string_view(marker).substr(0, 1);
  const int32_t attached = scanning & 0x80 ? 2 : 1;

  const int32_t objectsBefore = GetObjectCount();
  {
    ProcessorFactory* factory = nullptr;
    FUZZ_CHECK(GetFactory(&IID_ScriptProcessor, reinterpret_cast<void**>(&factory)) == RESULT_OK, "GetFactory");
    ScriptProcessor* processor = nullptr;
    FUZZ_CHECK(factory->CreateInstance(&IID_ScriptProcessor, reinterpret_cast<void**>(&processor)) == RESULT_OK,
               "CreateInstance");
    ObjectBase* objects[2] = {&scanners[0], &scanners[1]};
    FUZZ_CHECK(processor->AttachScanners(objects, attached) == 1, "AttachScanners");
    ScriptSession* session = nullptr;
    FUZZ_CHECK(processor->CreateSession(&session) == RESULT_OK, "CreateSession");
    (void)session->SetHost(&host);
    for (int i = 0; i < blocks; ++i) {
      document.ReportsBefore = host.Reports;
      document.BlockStart = starts[i];
      document.BlockLength = lengths[i];
      FUZZ_CHECK(session->Process(&document, starts[i], lengths[i], flags[i]) == 1, "Process with a host bound");
      FUZZ_CHECK(scanners[0].LiveContexts == 0 && scanners[1].LiveContexts == 0, "a scan context outlives Process");
      FUZZ_CHECK(test::SpillFilesIn(ScratchDir().Path()).empty(), "a spill file outlives Process");
    }
    session->Release();
    processor->DetachScanners();
    processor->Release();
    factory->Release();
  }
  FUZZ_CHECK(GetObjectCount() == objectsBefore, "%d objects after teardown, %d before", GetObjectCount(), objectsBefore);
  FUZZ_CHECK(host.Refs == 0, "the host keeps %d references", host.Refs.load());
  FUZZ_CHECK(scanners[0].Refs == 0 && scanners[1].Refs == 0, "a scanner keeps references");
  // The document's own bytes never change: the plug-in changes a document only through ReplaceRange.
  FUZZ_CHECK(document.Bytes == original, "the document's bytes changed");
  return 0;
}

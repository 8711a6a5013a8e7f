#include "processor/process_flow.h"

#include <memory>

#include "processor/scan_strings.h"
#include "processor/utf16_narrowing.h"
#include "services/system_services.h"
#include "stream/token_stream.h"
#include "zema/plugin_interfaces.h"

namespace zema {

namespace {

struct StreamDestroyer {
  void operator()(TokenStream* stream) const noexcept {
    (void)DestroyTokenStream(stream);  // deletes the spill files; its status changes nothing for the block
  }
};
using StreamHolder = std::unique_ptr<TokenStream, StreamDestroyer>;

// start + length without signed overflow: the host's offsets are passed on as they are.
[[nodiscard]] int32_t EndOffset(int32_t start, int32_t length) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(length));
}

// Tokenises and scans the block. Without a stream (the lexer could not make one) nothing was read.
[[nodiscard]] LiteralScan ScanBlock(SessionObject& session, const uint8_t* block, int32_t length) {
  session.IsWide = length >= 2 && DetectUtf16(block, &session.BigEndian) ? 1 : 0;

  // Declared before the stream, so that the stream goes first on every way out.
  NarrowCopy narrow;
  const uint8_t* input = block;
  uint32_t count = static_cast<uint32_t>(length);
  if (session.IsWide != 0) {
    narrow = NarrowUtf16(block, length, session.BigEndian != 0);
    // An empty copy has no storage; the lexer still gets a valid pointer with its 0 bytes.
    if (!narrow.Bytes.empty()) input = narrow.Bytes.data();
    count = narrow.Count;
  }

  const SystemServices* services = GetSystemServices();
  StreamHolder stream;
  if (session.LexerRoutine != nullptr) {
    // Memory mode, one byte per character, from offset 0, no known identifiers. The lexer only reads
    // its input in memory mode.
    stream.reset(session.LexerRoutine(services, services, const_cast<uint8_t*>(input), 0, 0, 0, 0, count,
                                      nullptr, 0));
  }
  LiteralScan scan = ScanStrings(session, stream.get());
  if (session.LexerRoutine != nullptr && !stream) scan.Complete = false;
  return scan;
}

}  // namespace

bool IsBlockedByPolicy(HostContext* host, int32_t category) {
  bool blocked = host->IsCategoryBlocked(category) != 0;
  const ExemptionList* exemptions = host->GetExemptions();
  if (exemptions != nullptr && exemptions->First != exemptions->End &&
      (exemptions->First->CategoryMask & CategoryBit(category)) != 0) {
    blocked = false;
  }
  return blocked;
}

bool ProcessBlock(SessionObject& session, ScriptDocument* document, int32_t start, int32_t length,
                  uint32_t flags) {
  HostContext* const host = session.Host.Get();
  if (host == nullptr) return false;
  (void)document->SetPosition(EndOffset(start, length));

  if (IsBlockedByPolicy(host, session.Category)) {
    ReportToHost("", host, session.Category, "");
  } else {
    if (length >= ZEMA_SCRIPT_SIZE_LIMIT) return true;
    if ((flags & ZEMA_PROCESS_FLAG_SCAN) == 0) {
      (void)document->SetPosition(start);
      return true;
    }
    // The host never sends negative offsets; should one arrive, nothing outside the document is read.
    if (start < 0 || length < 0) return true;
    const LiteralScan scan = ScanBlock(session, document->GetBuffer() + start, length);
    // A finding stands; without one, a block that could not be read whole is not reported as scanned.
    if (!scan.Reported) return scan.Complete;
  }

  // The blank keeps the width of the last block taken as UTF-16, also on the policy path, which runs no
  // detection of its own.
  static constexpr uint8_t kNarrowBlank[1] = {0x20};
  static constexpr uint8_t kBigEndianBlank[2] = {0x00, 0x20};
  static constexpr uint8_t kLittleEndianBlank[2] = {0x20, 0x00};
  if (session.IsWide != 0) {
    (void)document->ReplaceRange(start, length, session.BigEndian != 0 ? kBigEndianBlank : kLittleEndianBlank, 2);
  } else {
    (void)document->ReplaceRange(start, length, kNarrowBlank, 1);
  }
  return true;
}

}  // namespace zema

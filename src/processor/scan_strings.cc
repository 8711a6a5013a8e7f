#include "processor/scan_strings.h"

#include <memory>
#include <string>
#include <vector>

#include "stream/token_codes.h"

namespace zema {

namespace {

// The contexts of one ScanStrings call, in the order of the processor's scanner list. Each entry owns
// the reference CreateScanContext handed out; they are released in list order when the list goes,
// whichever way the call ends.
class ContextList final {
 public:
  explicit ContextList(size_t capacity) { Contexts.reserve(capacity); }
  ContextList(const ContextList&) = delete;
  ContextList& operator=(const ContextList&) = delete;
  ~ContextList() {
    for (ComPtr<ScanContext>& context : Contexts) context.Reset();
  }

  // Adopts a context's reference. REQUIRES: fewer entries than the capacity given, so this never
  // allocates and the adopted reference cannot be lost.
  void Adopt(ScanContext* context) noexcept {
    Contexts.push_back(ComPtr<ScanContext>::Adopt(context));
  }
  [[nodiscard]] const std::vector<ComPtr<ScanContext>>& Items() const noexcept { return Contexts; }

 private:
  std::vector<ComPtr<ScanContext>> Contexts;
};

// Passes every readable, non-empty string literal to every context, in token order, and stops after the
// first literal that some context answered SCAN_STOP for. False when a token could not be read.
bool WalkLiterals(TokenStream* stream, const ContextList& contexts) {
  bool complete = true;
  const uint32_t count = GetTokenCount(stream);
  for (uint32_t token = 0; token < count; ++token) {
    uint16_t code = 0;
    if (GetTokenCode(stream, token, &code) != STREAM_OK) {
      complete = false;
      continue;
    }
    if ((code & TOKEN_CLASS_MASK) != TOKEN_STRING) continue;
    uint32_t length = 0;
    uint32_t offset = 0;
    if (GetPayload(stream, token, &length, &offset) != STREAM_OK) {
      complete = false;
      continue;
    }
    if (length == 0) continue;
    // Exactly the literal's size and no terminator, so a scanner reading past its end is caught by the
    // sanitizers rather than seeing stale bytes.
    const std::unique_ptr<uint8_t[]> literal(new uint8_t[length]);
    if (ReadPayload(stream, offset, literal.get(), length) != STREAM_OK) {
      complete = false;
      continue;
    }
    bool stop = false;
    for (const ComPtr<ScanContext>& context : contexts.Items()) {
      if (context->ScanLiteral(literal.get(), static_cast<int32_t>(length)) == SCAN_STOP) stop = true;
    }
    if (stop) return true;  // the verdict needs no more literals
  }
  return complete;
}

}  // namespace

LiteralScan ScanStrings(const SessionObject& session, TokenStream* stream) {
  HostContext* const host = session.Host.Get();
  if (host == nullptr || !session.Processor) return {};
  const ProcessorObject::ScannerList& scanners = session.Processor->Scanners();

  ContextList contexts(scanners.size());
  for (const ComPtr<ScannerPlugin>& scanner : scanners) {
    ScanContext* context = nullptr;
    if (Failed(scanner->CreateScanContext(&context)) || context == nullptr) continue;
    contexts.Adopt(context);
    (void)context->BeginScan(host, session.ContextParameter);
  }

  LiteralScan scan;
  scan.Complete = WalkLiterals(stream, contexts) && (stream == nullptr || StreamLoss(stream) == STREAM_OK);

  for (const ComPtr<ScanContext>& context : contexts.Items()) {
    int32_t category = 0;
    const char* name = nullptr;
    if (context->GetDetection(&category, &name) == 0) continue;
    // The name is the context's and lives only as long as it; the host gets a copy of the call's own.
    const std::string copied(name != nullptr ? name : "");
    ReportToHost(copied.c_str(), host, category, "");
    scan.Reported = true;
    return scan;
  }
  return scan;
}

void ReportToHost(const char* name, HostContext* host, int32_t category, const char* label) {
  std::string text(label != nullptr ? label : "");
  if (text.empty()) text = DefaultCategoryLabel(category);
  (void)host->ReportDetection(1, category, text.c_str(), name != nullptr ? name : "");
}

}  // namespace zema

#include "word_scanner.h"

#include <cstring>
#include <new>
#include <string_view>

namespace {

bool SameId(const zema::Guid* a, const zema::Guid& b) { return std::memcmp(a, &b, sizeof b) == 0; }

// One block's view. Unlike the plug-in object, a context is the scanner's own: its last Release
// deletes it.
class WordContext final : public zema::ScanContext {
 public:
  explicit WordContext(const WordScanner& scanner) : Scanner_(scanner) {}
  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override {
    if (!SameId(id, zema::IID_ObjectBase)) {
      *out = nullptr;
      return zema::RESULT_NO_INTERFACE;
    }
    *out = this;
    AddRef();
    return zema::RESULT_OK;
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
  int32_t ZEMA_CALL Release() override {
    int32_t left = --Refs_;
    if (left == 0) delete this;
    return left;
  }
  // host is the session's HostContext, borrowed for the context's life; parameter is always 1.
  zema::Result ZEMA_CALL BeginScan(zema::HostContext*, int32_t) override { return zema::RESULT_OK; }
  int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) override {
    std::string_view literal(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    if (literal.find(Scanner_.Word()) == std::string_view::npos) return 0;
    Found_ = true;
    return zema::SCAN_STOP;  // no further literals of this block are needed
  }
  // The first context (in attach order) that answers 1 names the detection.
  uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) override {
    if (!Found_) return 0;
    *category = Scanner_.Category();
    *name = "Example.Word";  // must stay valid until the context is released
    return 1;
  }

 private:
  const WordScanner& Scanner_;
  int32_t Refs_ = 0;  // one thread uses a context: no atomics needed
  bool Found_ = false;
};

}  // namespace

zema::Result ZEMA_CALL WordScanner::QueryInterface(const zema::Guid* id, void** out) {
  // The processor attaches only objects that answer IID_ScriptScanner.
  if (!SameId(id, zema::IID_ScriptScanner) && !SameId(id, zema::IID_ObjectBase)) {
    *out = nullptr;
    return zema::RESULT_NO_INTERFACE;
  }
  *out = this;
  AddRef();
  return zema::RESULT_OK;
}

zema::Result ZEMA_CALL WordScanner::CreateScanContext(zema::ScanContext** out) {
  auto* context = new (std::nothrow) WordContext(*this);
  if (context == nullptr) {
    *out = nullptr;
    return zema::RESULT_OUT_OF_MEMORY;
  }
  context->AddRef();  // the caller's reference
  *out = context;
  return zema::RESULT_OK;
}

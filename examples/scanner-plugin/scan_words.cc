// Drives the plug-in with WordScanner attached: each script file named on the command line is one block;
// a block with a literal containing WORD is reported and blanked.
//
//   scan_words PLUGIN WORD FILE...      exit status 1 when some block was blanked
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "word_scanner.h"

namespace {

// The host context for this run: it blocks nothing and exempts nothing, so what it counts are the
// detections the plug-in reports. It lives on main's stack, so Release only counts down and never
// deletes; Refs starts at 1 for main's own reference.
class Reports final : public zema::HostContext {
 public:
  zema::Result ZEMA_CALL QueryInterface(const zema::Guid*, void** out) override {
    *out = this;
    AddRef();
    return zema::RESULT_OK;
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs; }
  int32_t ZEMA_CALL Release() override { return --Refs; }
  uint8_t ZEMA_CALL IsCategoryBlocked(int32_t) override { return 0; }
  // Both ends are null, which makes an empty range.
  const zema::ExemptionList* ZEMA_CALL GetExemptions() override { return &None_; }
  // kind is always 1; label is the category's default label when the scanner gave none.
  zema::Result ZEMA_CALL ReportDetection(int32_t, int32_t category, const char* label, const char* name) override {
    std::printf("%s: found %s (category %d, %s)\n", Current.c_str(), name, category, label);
    // main turns this count into the exit status.
    ++Found;
    return zema::RESULT_OK;
  }
  // The file being processed; main sets it before each Process call because ReportDetection prints
  // it during that call.
  std::string Current;
  int Found = 0;
  int32_t Refs = 1;

 private:
  zema::ExemptionList None_{nullptr, nullptr};
};

class Document final : public zema::ScriptDocument {
 public:
  explicit Document(std::string bytes) : Bytes(std::move(bytes)) {}
  zema::Result ZEMA_CALL QueryInterface(const zema::Guid*, void** out) override {
    *out = this;
    AddRef();
    return zema::RESULT_OK;
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs; }
  int32_t ZEMA_CALL Release() override { return --Refs; }
  // The pointer reaches into Bytes, so a ReplaceRange that reallocates or resizes the string makes
  // an earlier result stale.
  const uint8_t* ZEMA_CALL GetBuffer() override { return reinterpret_cast<const uint8_t*>(Bytes.data()); }
  zema::Result ZEMA_CALL SetPosition(int32_t) override { return zema::RESULT_OK; }
  zema::Result ZEMA_CALL ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes, int32_t newCount) override {
    // newCount may differ from count: the string then grows or shrinks, and later offsets shift by
    // the difference.
    Bytes.replace(static_cast<size_t>(start), static_cast<size_t>(count), reinterpret_cast<const char*>(bytes),
                  static_cast<size_t>(newCount));
    return zema::RESULT_OK;
  }
  std::string Bytes;
  int32_t Refs = 1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: scan_words PLUGIN WORD FILE...\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto getFactory = reinterpret_cast<ZemaGetFactoryFn>(dlsym(library, "GetFactory"));
  auto getObjectCount = reinterpret_cast<ZemaGetObjectCountFn>(dlsym(library, "GetObjectCount"));
  void* out = nullptr;
  if (getFactory == nullptr || getObjectCount == nullptr || zema::Failed(getFactory(&zema::IID_ScriptProcessor, &out)))
    return 2;
  auto* factory = static_cast<zema::ProcessorFactory*>(out);
  zema::Result made = factory->CreateInstance(&zema::IID_ScriptProcessor, &out);
  // The factory is given back before made is checked, so the failure path drops it too; out
  // already holds the processor by then.
  factory->Release();
  if (zema::Failed(made)) return 2;
  auto* processor = static_cast<zema::ScriptProcessor*>(out);

  // Declared before the session and left on the stack until main returns, so it outlives the
  // contexts that refer back to it.
  WordScanner scanner(argv[2], 300);
  zema::ObjectBase* scanners[] = {&scanner};
  processor->AttachScanners(scanners, 1);  // before any session processes: the list is read unlocked
  zema::ScriptSession* session = nullptr;
  if (zema::Failed(processor->CreateSession(&session))) return 2;
  Reports reports;
  session->SetHost(&reports);
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // A new document for each file, destroyed at the end of the pass: a reference to it must not
    // outlast Process.
    Document document(std::string(std::istreambuf_iterator<char>(in), {}));
    reports.Current = argv[i];
    session->Process(&document, 0, static_cast<int32_t>(document.Bytes.size()), zema::PROCESS_FLAG_SCAN);
  }
  // Session, scanners and processor are let go before the counts are read, since each may still
  // hold references.
  session->Release();
  processor->DetachScanners();  // releases the scanner's references
  processor->Release();
  // Evaluated before dlclose, because getObjectCount is code inside the library. reports.Refs is
  // back at 1 when only main's reference remains.
  const bool clean = getObjectCount() == 0 && scanner.ForeignReferences() == 0 && reports.Refs == 1;
  dlclose(library);
  if (!clean) {
    std::fprintf(stderr, "references left behind\n");
    return 2;
  }
  // 1 means at least one detection was reported; 2 is kept for usage, loading and reference
  // errors.
  return reports.Found > 0 ? 1 : 0;
}

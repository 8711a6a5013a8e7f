// A complete zema host in C++: processes each script file named on the command line as one script
// block and writes what is left of it to standard output.
//
//   host PLUGIN [--remove-scripts] [--exempt-mask M] FILE...
//
// --remove-scripts: the policy removes every script block (category 100); --exempt-mask M: the first
// exemption record's CategoryMask (1 exempts scripts from that removal again). Without either, the
// plug-in tokenises and scans each block, but with no scanner attached nothing is found: see
// examples/scanner-plugin for the scanner side.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zema/zema.h>

namespace {

// The host's objects belong to the host: the plug-in's references are counted, but a count of 0 does
// not delete them. Their owner checks that every reference came back.
class Policy final : public zema::HostContext {
 public:
  Policy(bool removeScripts, const std::vector<zema::ExemptionRecord>& records)
      : RemoveScripts_(removeScripts), Records_(records), List_{Records_.data(), Records_.data() + Records_.size()} {}
  zema::Result ZEMA_CALL QueryInterface(const zema::Guid*, void** out) override {
    *out = this;
    AddRef();
    return zema::RESULT_OK;
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs; }
  int32_t ZEMA_CALL Release() override { return --Refs; }
  uint8_t ZEMA_CALL IsCategoryBlocked(int32_t category) override {
    return RemoveScripts_ && category == ZEMA_CATEGORY_SCRIPT;
  }
  const zema::ExemptionList* ZEMA_CALL GetExemptions() override { return &List_; }
  zema::Result ZEMA_CALL ReportDetection(int32_t, int32_t category, const char* label, const char* name) override {
    std::fprintf(stderr, "report: category %d %s %s\n", category, label, name);
    return zema::RESULT_OK;
  }
  int32_t Refs = 1;

 private:
  bool RemoveScripts_;
  std::vector<zema::ExemptionRecord> Records_;
  zema::ExemptionList List_;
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
  const uint8_t* ZEMA_CALL GetBuffer() override { return reinterpret_cast<const uint8_t*>(Bytes.data()); }
  zema::Result ZEMA_CALL SetPosition(int32_t) override { return zema::RESULT_OK; }  // a hint only
  zema::Result ZEMA_CALL ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes, int32_t newCount) override {
    if (start < 0 || count < 0 || newCount < 0 || static_cast<size_t>(start) + static_cast<size_t>(count) > Bytes.size())
      return zema::RESULT_INVALID_ARG;
    Bytes.replace(static_cast<size_t>(start), static_cast<size_t>(count), reinterpret_cast<const char*>(bytes),
                  static_cast<size_t>(newCount));
    return zema::RESULT_OK;
  }
  std::string Bytes;
  int32_t Refs = 1;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "host: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: host PLUGIN [--remove-scripts] [--exempt-mask M] FILE...");
  bool removeScripts = false;
  std::vector<zema::ExemptionRecord> exemptions;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--remove-scripts") {
      removeScripts = true;
    } else if (arg == "--exempt-mask" && i + 1 < argc) {
      exemptions.push_back({0, static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0))});
    } else {
      files.push_back(arg);
    }
  }

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(dlerror());
  auto getFactory = reinterpret_cast<ZemaGetFactoryFn>(dlsym(library, "GetFactory"));
  auto getObjectCount = reinterpret_cast<ZemaGetObjectCountFn>(dlsym(library, "GetObjectCount"));
  void* out = nullptr;
  if (getFactory == nullptr || getObjectCount == nullptr || zema::Failed(getFactory(&zema::IID_ScriptProcessor, &out)))
    return Fail("not a zema plug-in: " + std::string(argv[1]));
  auto* factory = static_cast<zema::ProcessorFactory*>(out);
  zema::Result made = factory->CreateInstance(&zema::IID_ScriptProcessor, &out);
  factory->Release();
  if (zema::Failed(made)) return Fail("the plug-in made no processor");
  auto* processor = static_cast<zema::ScriptProcessor*>(out);
  zema::ScriptSession* session = nullptr;
  if (zema::Failed(processor->CreateSession(&session))) return Fail("the plug-in made no session");
  Policy policy(removeScripts, exemptions);
  session->SetHost(&policy);

  int status = 0;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      status = Fail("cannot read " + file);
      continue;
    }
    Document document(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto length = static_cast<int32_t>(document.Bytes.size());
    // The whole file is the block. Allocation failure comes out of Process as std::bad_alloc.
    session->Process(&document, 0, length, zema::PROCESS_FLAG_SCAN);
    std::fwrite(document.Bytes.data(), 1, document.Bytes.size(), stdout);
    std::fputc('\n', stdout);
    if (document.Refs != 1) status = Fail("the plug-in kept a document reference");
  }

  session->Release();
  processor->Release();
  if (getObjectCount() != 0 || policy.Refs != 1) status = Fail("references left behind");
  dlclose(library);
  return status;
}

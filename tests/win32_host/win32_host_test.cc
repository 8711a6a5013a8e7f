// A Windows host's view of the plug-in: zema.dll is loaded with LoadLibraryW, found through
// GetProcAddress and driven through GetFactory alone. The program links none of the plug-in's code.
#include <windows.h>

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "win32_host/host_objects.h"
#include "zema/support.h"

namespace zema::win32_host {
namespace {

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring BesideThisProgram(const wchar_t* file) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory(path, length);
  return directory.substr(0, directory.find_last_of(L"\\/") + 1) + file;
}

// One host-side module tracker, supplied through the support library's named set-up function.
class Tracker final : public HostObject<ModuleTracker> {
 public:
  Result ZEMA_CALL UnregisterModule(ZemaModuleHandle module) override {
    LastUnregistered = module;
    return RESULT_OK;
  }
  Result ZEMA_CALL RegisterModule(ZemaModuleHandle module) override {
    LastRegistered = module;
    return RESULT_OK;
  }
  ZemaModuleHandle LastRegistered = nullptr;
  ZemaModuleHandle LastUnregistered = nullptr;
};

class Win32Host : public ::testing::Test {
 protected:
  void SetUp() override {
    Plugin = LoadLibraryW(BesideThisProgram(L"zema.dll").c_str());
    ASSERT_NE(Plugin, nullptr) << "LoadLibraryW(zema.dll) failed: " << GetLastError();
    // Loaded with the plug-in as its import.
    Support = GetModuleHandleW(L"zema_support.dll");
    ASSERT_NE(Support, nullptr);
    GetFactory = Lookup<ZemaGetFactoryFn>(Plugin, "GetFactory");
    GetObjectCount = Lookup<ZemaGetObjectCountFn>(Plugin, "GetObjectCount");
    ASSERT_NE(GetFactory, nullptr);
    ASSERT_NE(GetObjectCount, nullptr);
    auto setSink = Lookup<decltype(&zema_support_set_trace_sink)>(Support, "zema_support_set_trace_sink");
    ASSERT_NE(setSink, nullptr);
    // Trace lines go nowhere, and the sink allocates nothing.
    setSink([](void*, const char*, const char*) {}, nullptr);
  }

  void TearDown() override {
    if (Plugin != nullptr) {
      EXPECT_TRUE(FreeLibrary(Plugin));
    }
  }

  // GetFactory -> CreateInstance -> AttachScanners -> CreateSession -> SetHost, releasing the factory
  // and the processor as soon as the session holds what it needs.
  ScriptSession* OpenSession(Host& host, Scanner& scanner) {
    void* object = nullptr;
    if (Failed(GetFactory(&IID_ScriptProcessor, &object))) return nullptr;
    auto* factory = static_cast<ProcessorFactory*>(object);
    void* made = nullptr;
    const Result created = factory->CreateInstance(&IID_ScriptProcessor, &made);
    factory->Release();
    if (Failed(created)) return nullptr;
    auto* processor = static_cast<ScriptProcessor*>(made);
    ObjectBase* scanners[] = {&scanner};
    ScriptSession* session = nullptr;
    if (processor->AttachScanners(scanners, 1) == 1 && !Failed(processor->CreateSession(&session))) {
      session->SetHost(&host);
    }
    processor->Release();
    return session;
  }

  HMODULE Plugin = nullptr;
  HMODULE Support = nullptr;
  ZemaGetFactoryFn GetFactory = nullptr;
  ZemaGetObjectCountFn GetObjectCount = nullptr;
};

TEST_F(Win32Host, FindsOnlyTheUndecoratedEntryPoints) {
  for (const char* decorated : {"GetFactory@8", "_GetFactory@8", "GetObjectCount@0", "_GetObjectCount@0"}) {
    EXPECT_EQ(GetProcAddress(Plugin, decorated), nullptr) << decorated;
  }
  // The support library's operations have numbers, not names; its set-up functions have both.
  EXPECT_EQ(GetProcAddress(Support, "zema_support_lock_init"), nullptr);
  EXPECT_NE(GetProcAddress(Support, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetProcAddress(Support, MAKEINTRESOURCEA(11)), GetProcAddress(Support, "zema_support_set_trace_sink"));

  void* factory = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetFactory(&IID_ScriptSession, &factory), RESULT_INVALID_ARG);
  EXPECT_EQ(factory, reinterpret_cast<void*>(1));
  EXPECT_EQ(GetObjectCount(), 0);
}

TEST_F(Win32Host, RegistersWithTheHostsTrackerUnderItsInstanceHandle) {
  auto setProvider =
      Lookup<decltype(&zema_support_set_tracker_provider)>(Support, "zema_support_set_tracker_provider");
  ASSERT_NE(setProvider, nullptr);
  Tracker tracker;
  setProvider(
      [](void* user) -> void* {
        auto* t = static_cast<Tracker*>(user);
        t->AddRef();
        return static_cast<ModuleTracker*>(t);
      },
      &tracker);

  Host host;
  Scanner scanner;
  ScriptSession* session = OpenSession(host, scanner);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(GetObjectCount(), 2);  // the session and the processor it holds
  EXPECT_EQ(tracker.LastRegistered, static_cast<ZemaModuleHandle>(Plugin));
  EXPECT_EQ(session->Release(), 0);
  EXPECT_EQ(tracker.LastUnregistered, static_cast<ZemaModuleHandle>(Plugin));
  EXPECT_EQ(GetObjectCount(), 0);
  setProvider(nullptr, nullptr);
}

TEST_F(Win32Host, PolicyRemovalBlanksTheBlock) {
  Host host;
  host.BlockScripts = true;
  Scanner scanner;
  ScriptSession* session = OpenSession(host, scanner);
  ASSERT_NE(session, nullptr);
  const char script[] = "<script>alert(1)</script>";
  Document document(script, sizeof script - 1);
  EXPECT_EQ(session->Process(&document, 8, 8, 2), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(document.Bytes), document.Length), "<script> </script>");
  EXPECT_EQ(host.Reports, 1);
  EXPECT_STREQ(host.LastLabel, "(Script)");
  EXPECT_EQ(session->Release(), 0);
  EXPECT_EQ(GetObjectCount(), 0);
}

// A document holding "var s = '...';" as UTF-16 little-endian with a byte-order mark, and nothing else.
Document WideScript(const char* literal) {
  const std::string text = std::string("var s = '") + literal + "';";
  uint8_t bytes[256];
  int32_t length = 0;
  bytes[length++] = 0xFF;
  bytes[length++] = 0xFE;
  for (char c : text) {
    bytes[length++] = static_cast<uint8_t>(c);
    bytes[length++] = 0;
  }
  return Document(bytes, length);
}

TEST_F(Win32Host, ScansAWideScriptAndBlanksItOnADetection) {
  Host host;
  Scanner scanner;
  ScriptSession* session = OpenSession(host, scanner);
  ASSERT_NE(session, nullptr);
  Document document = WideScript("evil");
  const int32_t length = document.Length;
  EXPECT_EQ(session->Process(&document, 0, length, 2), 1);
  EXPECT_EQ(scanner.Literals, 1);
  EXPECT_EQ(host.Reports, 1);
  EXPECT_EQ(host.LastCategory, 300);
  ASSERT_EQ(document.Length, 2);
  EXPECT_EQ(document.Bytes[0], 0x20);
  EXPECT_EQ(document.Bytes[1], 0x00);
  EXPECT_EQ(session->Release(), 0);
  EXPECT_EQ(GetObjectCount(), 0);
}

// Makes the plug-in's next operator new fail, as the host of a process out of memory would see it. The
// plug-in's import address table entries for libstdc++'s operator new and new[] are pointed at
// forwarders; once armed, a forwarder asks the real operator new for a size no heap can give, so the
// runtime itself refuses and throws std::bad_alloc on the plug-in's call.
class OperatorNewFault {
 public:
  explicit OperatorNewFault(HMODULE plugin) {
    Hook(plugin, "_Znwj", Forward<0>);
    Hook(plugin, "_Znaj", Forward<1>);
  }
  OperatorNewFault(const OperatorNewFault&) = delete;
  OperatorNewFault& operator=(const OperatorNewFault&) = delete;
  ~OperatorNewFault() {
    for (Patch& patch : patches_) {
      if (patch.Slot != nullptr) Write(patch.Slot, reinterpret_cast<ULONG_PTR>(gReal[&patch - patches_]));
    }
  }

  bool Hooked() const { return patches_[0].Slot != nullptr || patches_[1].Slot != nullptr; }
  void FailNext() { gArmed = true; }
  static int Failures() { return gFailures; }

 private:
  using NewFunction = void* (*)(size_t);
  struct Patch {
    ULONG_PTR* Slot = nullptr;
  };

  template <int Index>
  static void* Forward(size_t size) {
    if (gArmed) {
      gArmed = false;
      ++gFailures;
      size = ~size_t{0} - 4096;
    }
    return gReal[Index](size);
  }

  static void Write(ULONG_PTR* slot, ULONG_PTR value) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
  }

  void Hook(HMODULE plugin, const char* symbol, NewFunction forwarder) {
    auto* base = reinterpret_cast<uint8_t*>(plugin);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), "libstdc++-6.dll") != 0) continue;
      const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), symbol) != 0) continue;
        const int index = forwarder == Forward<0> ? 0 : 1;
        gReal[index] = reinterpret_cast<NewFunction>(slots->u1.Function);
        patches_[index].Slot = reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
        Write(patches_[index].Slot, reinterpret_cast<ULONG_PTR>(forwarder));
      }
    }
  }

  Patch patches_[2];
  static inline NewFunction gReal[2] = {nullptr, nullptr};
  static inline bool gArmed = false;
  static inline int gFailures = 0;
};

TEST_F(Win32Host, AllocationFailureInsideProcessArrivesAsBadAlloc) {
  Host host;
  Scanner scanner;
  ScriptSession* session = OpenSession(host, scanner);
  ASSERT_NE(session, nullptr);
  Document document = WideScript("harmless");
  const int32_t length = document.Length;

  OperatorNewFault fault(Plugin);
  ASSERT_TRUE(fault.Hooked()) << "zema.dll imports no operator new from libstdc++-6.dll";
  bool caughtBadAlloc = false;
  bool caughtOther = false;
  uint8_t result = 0xFF;
  fault.FailNext();
  try {
    result = session->Process(&document, 0, length, 2);
  } catch (const std::bad_alloc&) {
    caughtBadAlloc = true;
  } catch (...) {
    caughtOther = true;
  }

  EXPECT_EQ(OperatorNewFault::Failures(), 1);
  EXPECT_TRUE(caughtBadAlloc);
  EXPECT_FALSE(caughtOther);
  EXPECT_EQ(result, 0xFF) << "Process returned instead of throwing";
  // The call gave back what it held: the session still works, and releasing it leaves nothing alive.
  EXPECT_EQ(session->Process(&document, 0, length, 2), 1);
  EXPECT_EQ(scanner.Literals, 1);
  EXPECT_EQ(session->Release(), 0);
  EXPECT_EQ(GetObjectCount(), 0);
}

}  // namespace
}  // namespace zema::win32_host

// Host stand-ins that record nothing and allocate nothing through operator new, for the tests that count
// allocations, run on many threads or measure speed: a policy host, a document, and a scanner whose
// contexts accept every literal and detect one marker text. Counters are atomic, so one scanner may
// serve sessions on several threads at once; a host and a document serve one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "zema/host_interfaces.h"

namespace zema::test {

class QuietHost final : public HostContext {
 public:
  Result ZEMA_CALL QueryInterface(const Guid*, void** out) override {
    *out = nullptr;
    return RESULT_NO_INTERFACE;
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs; }
  int32_t ZEMA_CALL Release() override { return --Refs; }
  uint8_t ZEMA_CALL IsCategoryBlocked(int32_t) override { return Blocked ? 1 : 0; }
  const ExemptionList* ZEMA_CALL GetExemptions() override { return &Exemptions; }
  Result ZEMA_CALL ReportDetection(int32_t, int32_t category, const char*, const char*) override {
    ++Reports;
    LastCategory = category;
    return RESULT_OK;
  }

  bool Blocked = false;
  ExemptionList Exemptions{nullptr, nullptr};  // none unless a test points it at records of its own
  std::atomic<int32_t> Refs{0};
  int32_t Reports = 0;
  int32_t LastCategory = 0;
};

// Keeps its bytes unchanged and remembers the last replacement instead.
class QuietDocument final : public ScriptDocument {
 public:
  explicit QuietDocument(const uint8_t* bytes) : Bytes(bytes) {}
  Result ZEMA_CALL QueryInterface(const Guid*, void** out) override {
    *out = nullptr;
    return RESULT_NO_INTERFACE;
  }
  int32_t ZEMA_CALL AddRef() override { return 1; }
  int32_t ZEMA_CALL Release() override { return 1; }
  const uint8_t* ZEMA_CALL GetBuffer() override { return Bytes; }
  Result ZEMA_CALL SetPosition(int32_t) override { return RESULT_OK; }
  Result ZEMA_CALL ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes, int32_t newCount) override {
    ++Replacements;
    LastStart = start;
    LastCount = count;
    LastBlankSize = newCount;
    std::memcpy(LastBlank, bytes, newCount > 0 && newCount <= 2 ? static_cast<size_t>(newCount) : 0);
    return RESULT_OK;
  }

  const uint8_t* Bytes;
  int32_t Replacements = 0;
  int32_t LastStart = -1;
  int32_t LastCount = -1;
  int32_t LastBlankSize = 0;
  uint8_t LastBlank[2] = {0, 0};
};

// Contexts come from malloc, so that they are not counted by the operator new fault hook. A context
// detects (category 300, a name longer than any short-string buffer) when some literal equals Match
// (Marker unless a test sets another); with StopAfter, it answers SCAN_STOP from that many literals on;
// with FailCreate, no context is made.
class AcceptingScanner final : public ScannerPlugin {
 public:
  static constexpr std::string_view Marker = "zema-test-marker";
  static constexpr const char* DetectionName = "Test.Marker.Detection.Name";

  Result ZEMA_CALL QueryInterface(const Guid* id, void** out) override {
    if (std::memcmp(id, &IID_ScriptScanner, sizeof *id) == 0 || std::memcmp(id, &IID_ObjectBase, sizeof *id) == 0) {
      *out = static_cast<ScannerPlugin*>(this);
      ++Refs;
      return RESULT_OK;
    }
    *out = nullptr;
    return RESULT_NO_INTERFACE;
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs; }
  int32_t ZEMA_CALL Release() override { return --Refs; }
  Result ZEMA_CALL OnAttach() override { return RESULT_OK; }
  Result ZEMA_CALL OnDetach() override { return RESULT_OK; }
  Result ZEMA_CALL CreateScanContext(ScanContext** out) override {
    if (FailCreate) return RESULT_OUT_OF_MEMORY;
    void* storage = std::malloc(sizeof(Context));
    if (storage == nullptr) return RESULT_OUT_OF_MEMORY;
    *out = new (storage) Context(*this);
    LiveContexts.fetch_add(1);
    Created.fetch_add(1);
    return RESULT_OK;
  }

  std::string_view Match = Marker;
  uint32_t StopAfter = 0;  // 0: never
  bool FailCreate = false;
  std::atomic<int32_t> Refs{0};
  std::atomic<int64_t> LiveContexts{0};  // created and not yet released
  std::atomic<int64_t> Created{0};
  std::atomic<int64_t> Literals{0};
  std::atomic<int64_t> LiteralBytes{0};

 private:
  class Context final : public ScanContext {
   public:
    explicit Context(AcceptingScanner& owner) : Owner(owner) {}
    Result ZEMA_CALL QueryInterface(const Guid*, void** out) override {
      *out = nullptr;
      return RESULT_NO_INTERFACE;
    }
    int32_t ZEMA_CALL AddRef() override { return ++Refs; }
    int32_t ZEMA_CALL Release() override {
      const int32_t left = --Refs;
      if (left == 0) {
        Owner.LiveContexts.fetch_sub(1);
        this->~Context();
        std::free(this);
      }
      return left;
    }
    Result ZEMA_CALL BeginScan(HostContext*, int32_t) override { return RESULT_OK; }
    int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) override {
      Owner.Literals.fetch_add(1, std::memory_order_relaxed);
      Owner.LiteralBytes.fetch_add(count, std::memory_order_relaxed);
      if (std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count)) == Owner.Match) Found = true;
      return Owner.StopAfter != 0 && ++Literals >= Owner.StopAfter ? SCAN_STOP : 0;
    }
    uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) override {
      if (!Found) return 0;
      *category = 300;
      *name = DetectionName;
      return 1;
    }

   private:
    ~Context() = default;
    AcceptingScanner& Owner;
    int32_t Refs = 1;
    uint32_t Literals = 0;
    bool Found = false;
  };
};

// UTF-16 of a narrow text, little- or big-endian, without a byte order mark.
inline std::vector<uint8_t> Widen(std::string_view text, bool bigEndian) {
  std::vector<uint8_t> wide;
  wide.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (bigEndian) {
      wide.push_back(0);
      wide.push_back(byte);
    } else {
      wide.push_back(byte);
      wide.push_back(0);
    }
  }
  return wide;
}

}  // namespace zema::test

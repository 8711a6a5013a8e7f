// The host's side of the conversation, as small fixed objects that never allocate: the allocation test
// exhausts the heap while the plug-in calls them.
#pragma once

#include <cstring>

#include "zema/zema.h"

namespace zema::win32_host {

// QueryInterface, AddRef and Release for an object the host owns on its stack: the count is only
// watched, never acted on.
template <typename Interface>
class HostObject : public Interface {
 public:
  // Every id gets the same object, with one more reference for the caller; a null out is refused
  // before the count changes.
  Result ZEMA_CALL QueryInterface(const Guid* id, void** out) override {
    if (out == nullptr) return RESULT_INVALID_ARG;
    *out = this;
    AddRef();
    (void)id;
    return RESULT_OK;
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs; }
  int32_t ZEMA_CALL Release() override { return --Refs; }

  // Starts at 1 for the owner. Reaching 0 frees nothing, so a test can read the count afterwards.
  int32_t Refs = 1;

 protected:
  // Protected and not virtual, so no one can delete an object through this base.
  ~HostObject() = default;
};

class Host final : public HostObject<HostContext> {
 public:
  uint8_t ZEMA_CALL IsCategoryBlocked(int32_t) override { return BlockScripts ? 1 : 0; }
  const ExemptionList* ZEMA_CALL GetExemptions() override { return &Exemptions; }
  Result ZEMA_CALL ReportDetection(int32_t, int32_t category, const char* label, const char*) override {
    ++Reports;
    LastCategory = category;
    // Copies at most 63 characters; the last byte of the zeroed array is never written, so a long
    // label stays terminated.
    std::strncpy(LastLabel, label != nullptr ? label : "", sizeof LastLabel - 1);
    return RESULT_OK;
  }

  bool BlockScripts = false;
  ExemptionList Exemptions{nullptr, nullptr};
  int Reports = 0;
  int32_t LastCategory = 0;
  char LastLabel[64] = {};
};

class Document final : public HostObject<ScriptDocument> {
 public:
  // Copies the bytes, so the source may go away; length must be from 0 to 256.
  Document(const void* bytes, int32_t length) : Length(length) { std::memcpy(Bytes, bytes, length); }
  const uint8_t* ZEMA_CALL GetBuffer() override { return Bytes; }
  Result ZEMA_CALL SetPosition(int32_t) override { return RESULT_OK; }
  Result ZEMA_CALL ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes, int32_t newCount) override {
    // The tail moves before the new bytes land, or a longer replacement would overwrite it. With
    // Length 25, replacing 8 bytes at 8 by one moves 9 bytes from 16 to 9 and leaves Length 18.
    // The result must fit in Bytes.
    std::memmove(Bytes + start + newCount, Bytes + start + count, Length - start - count);
    std::memcpy(Bytes + start, bytes, newCount);
    Length += newCount - count;
    return RESULT_OK;
  }

  uint8_t Bytes[256] = {};
  int32_t Length;
};

// A scanner that finds any literal holding the bytes "evil", with the category 300.
class Scanner final : public HostObject<ScannerPlugin> {
  class Context final : public HostObject<ScanContext> {
   public:
    Result ZEMA_CALL BeginScan(HostContext*, int32_t) override { return RESULT_OK; }
    int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) override {
      ++Owner->Literals;
      // Fewer than 4 bytes give no pass; exactly 4 give one comparison.
      for (int32_t i = 0; i + 4 <= count; ++i) {
        if (std::memcmp(bytes + i, "evil", 4) == 0) Found = true;
      }
      // Found is never cleared, so later literals in this context also answer SCAN_STOP.
      return Found ? SCAN_STOP : 0;
    }
    uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) override {
      if (!Found) return 0;
      *category = 300;
      *name = "evil";
      return 1;
    }
    Scanner* Owner = nullptr;
    bool Found = false;
  };

 public:
  Result ZEMA_CALL OnAttach() override { return RESULT_OK; }
  Result ZEMA_CALL OnDetach() override { return RESULT_OK; }
  Result ZEMA_CALL CreateScanContext(ScanContext** out) override {
    // Slots are not reused after Release, so a scanner serves 8 contexts in its lifetime and
    // refuses the ninth.
    if (Used == kContexts) return RESULT_OUT_OF_MEMORY;
    Context& context = Contexts[Used++];
    // ScanLiteral counts through Owner, so it must be set before the context is handed out.
    context.Owner = this;
    *out = &context;
    return RESULT_OK;
  }

  static constexpr int kContexts = 8;
  Context Contexts[kContexts];
  int Used = 0;
  int Literals = 0;
};

}  // namespace zema::win32_host

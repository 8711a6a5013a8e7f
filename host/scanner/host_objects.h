// The objects zema-scan hands to the plug-in: the HostContext (policy and report sink) that one worker
// binds to its session, and the ScriptDocument over one document's bytes. Both belong to the host:
// their reference counts are kept for the plug-in's sake, but a count of 0 never deletes them; the
// owner checks at the end that every reference the plug-in took was given back.
#pragma once

#include <zema/zema.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zema::host {

struct Detection {
  int32_t Category = 0;
  std::string Label;
  std::string Name;
  std::string View;  // empty for a policy removal
};

// Our scanner names a detection "RULE:VIEW" (rule names hold no colon); a plain name is the raw view.
inline constexpr char kViewSeparator = ':';

class PolicyHost final : public zema::HostContext {
 public:
  // removeScripts: category 100 is blocked; exemptMask: the CategoryMask of the only exemption record.
  PolicyHost(bool removeScripts, std::optional<uint32_t> exemptMask);
  PolicyHost(const PolicyHost&) = delete;
  PolicyHost& operator=(const PolicyHost&) = delete;

  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override;
  int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
  int32_t ZEMA_CALL Release() override { return --Refs_; }
  uint8_t ZEMA_CALL IsCategoryBlocked(int32_t category) override;
  const zema::ExemptionList* ZEMA_CALL GetExemptions() override { return &List_; }
  zema::Result ZEMA_CALL ReportDetection(int32_t kind, int32_t category, const char* label,
                                         const char* name) override;

  // The reports since the last call, oldest first.
  [[nodiscard]] std::vector<Detection> TakeReports() { return std::exchange(Reports_, {}); }
  // References taken by the plug-in and not given back.
  [[nodiscard]] int32_t ForeignReferences() const { return Refs_ - 1; }

 private:
  std::atomic<int32_t> Refs_{1};  // the owner's own
  bool RemoveScripts_;
  std::vector<zema::ExemptionRecord> Records_;
  zema::ExemptionList List_;
  std::vector<Detection> Reports_;
};

class Document final : public zema::ScriptDocument {
 public:
  explicit Document(std::vector<uint8_t> bytes) : Bytes_(std::move(bytes)) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override;
  int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
  int32_t ZEMA_CALL Release() override { return --Refs_; }
  const uint8_t* ZEMA_CALL GetBuffer() override { return Bytes_.data(); }
  zema::Result ZEMA_CALL SetPosition(int32_t offset) override;
  // Replaces count bytes at start with newCount bytes; a range outside the document, or a negative
  // count, changes nothing and fails with RESULT_INVALID_ARG.
  zema::Result ZEMA_CALL ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes,
                                      int32_t newCount) override;

  [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return Bytes_; }
  [[nodiscard]] std::vector<uint8_t> TakeBytes() { return std::move(Bytes_); }
  [[nodiscard]] bool Changed() const { return Changed_; }
  [[nodiscard]] int32_t Position() const { return Position_; }
  [[nodiscard]] int32_t ForeignReferences() const { return Refs_ - 1; }

 private:
  std::atomic<int32_t> Refs_{1};
  std::vector<uint8_t> Bytes_;
  int32_t Position_ = 0;
  bool Changed_ = false;
};

// Answers IID_ObjectBase and, where given, one more identifier with self.
[[nodiscard]] zema::Result AnswerQuery(zema::ObjectBase* self, const zema::Guid* id, void** out,
                                       const zema::Guid* also = nullptr);

}  // namespace zema::host

/*
 * Answers the calls the plug-in makes back to the host: interface queries, the policy question,
 * detection reports and edits. Reports gather in the PolicyHost until TakeReports empties the
 * list, so they are taken after each block. An edit changes the Document's own buffer and marks it
 * changed, which HandOff reads as a blanked block.
 */
#include "scanner/host_objects.h"

#include <cstring>

namespace zema::host {

zema::Result AnswerQuery(zema::ObjectBase* self, const zema::Guid* id, void** out, const zema::Guid* also) {
  if (!out) return zema::RESULT_INVALID_ARG;
  auto same = [id](const zema::Guid& known) { return std::memcmp(id, &known, sizeof known) == 0; };
  if (same(zema::IID_ObjectBase) || (also && same(*also))) {
    *out = self;
    self->AddRef();
    return zema::RESULT_OK;
  }
  *out = nullptr;
  return zema::RESULT_NO_INTERFACE;
}

PolicyHost::PolicyHost(bool removeScripts, std::optional<uint32_t> exemptMask) : RemoveScripts_(removeScripts) {
  if (exemptMask) Records_.push_back({0, *exemptMask});
  // List_ points into Records_, so the records must not grow or move from here on; with no
  // exemption First equals End.
  List_.First = Records_.data();
  List_.End = Records_.data() + Records_.size();
}

zema::Result PolicyHost::QueryInterface(const zema::Guid* id, void** out) {
  return AnswerQuery(static_cast<zema::HostContext*>(this), id, out);
}

uint8_t PolicyHost::IsCategoryBlocked(int32_t category) {
  return RemoveScripts_ && category == zema::CATEGORY_SCRIPT ? 1 : 0;
}

zema::Result PolicyHost::ReportDetection(int32_t, int32_t category, const char* label, const char* name) {
  Detection detection{category, label ? label : "", name ? name : "", {}};
  // Splits at the last separator: "A:b" becomes Name "A" and View "b". An empty name leaves View
  // empty, as for a policy removal.
  if (size_t at = detection.Name.rfind(kViewSeparator); at != std::string::npos) {
    detection.View = detection.Name.substr(at + 1);
    detection.Name.resize(at);
  } else if (!detection.Name.empty()) {
    detection.View = "raw";
  }
  Reports_.push_back(std::move(detection));
  return zema::RESULT_OK;
}

zema::Result Document::QueryInterface(const zema::Guid* id, void** out) {
  return AnswerQuery(static_cast<zema::ScriptDocument*>(this), id, out);
}

zema::Result Document::SetPosition(int32_t offset) {
  Position_ = offset;
  return zema::RESULT_OK;
}

zema::Result Document::ReplaceRange(int32_t start, int32_t count, const uint8_t* bytes, int32_t newCount) {
  // Signs are checked before the casts and start before the subtraction, so neither can wrap. Of
  // 10 bytes with start 8, a count of 2 passes and 3 fails.
  if (start < 0 || count < 0 || newCount < 0 || (newCount > 0 && !bytes) ||
      static_cast<size_t>(start) > Bytes_.size() || static_cast<size_t>(count) > Bytes_.size() - start) {
    return zema::RESULT_INVALID_ARG;
  }
  // The new bytes may point into the document itself, so copy them before the document moves.
  std::vector<uint8_t> replacement(bytes, bytes + newCount);
  auto first = Bytes_.begin() + start;
  first = Bytes_.erase(first, first + count);
  Bytes_.insert(first, replacement.begin(), replacement.end());
  Changed_ = true;
  return zema::RESULT_OK;
}

}  // namespace zema::host


/*
 * Hands out the recorded mock calls, whole or filtered by prefix, and turns identifiers and bytes
 * into the readable text that such entries and assertions can use.
 */
#include "mocks/call_log.h"

#include <cstdio>
#include <cstring>

namespace zema::test {

std::vector<std::string> CallLog::Take() {
  std::vector<std::string> taken;
  // Swapping with an empty vector empties the log and moves the entries out without copying a
  // string.
  taken.swap(Entries);
  return taken;
}

std::vector<std::string> CallLog::Matching(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& entry : Entries) {
    // substr stops at the end of a shorter entry, which then simply compares unequal. An empty
    // prefix matches every entry.
    if (std::string_view(entry).substr(0, prefix.size()) == prefix) found.push_back(entry);
  }
  return found;
}

std::string IidName(const Guid& id) {
  static const struct {
    const Guid* Id;
    const char* Name;
  } kKnown[] = {{&IID_ObjectBase, "IID_ObjectBase"},         {&IID_FactoryBase, "IID_FactoryBase"},
                {&IID_ProcessorFactory, "IID_ProcessorFactory"}, {&IID_ScriptProcessor, "IID_ScriptProcessor"},
                {&IID_ScriptSession, "IID_ScriptSession"},   {&IID_ScriptScanner, "IID_ScriptScanner"}};
  for (const auto& known : kKnown) {
    if (std::memcmp(known.Id, &id, sizeof id) == 0) return known.Name;
  }
  // The text form has 38 characters, so with its terminator it needs 39 of the 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
                id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                id.Data4[6], id.Data4[7]);
  return text;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // The high half goes first: 0x1f becomes "1f".
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0xF]);
  }
  return hex;
}

}  // namespace zema::test

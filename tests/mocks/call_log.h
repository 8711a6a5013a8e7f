// One ordered record of every call the host mocks receive, shared by all mocks of a test, so that a
// single assertion can check the order of calls across objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zema/identifiers.h"

namespace zema::test {

class CallLog {
 public:
  void Add(std::string entry) { Entries.push_back(std::move(entry)); }
  [[nodiscard]] const std::vector<std::string>& Calls() const { return Entries; }
  // The calls so far, and an empty log.
  [[nodiscard]] std::vector<std::string> Take();
  // The calls whose text starts with prefix, in order.
  [[nodiscard]] std::vector<std::string> Matching(std::string_view prefix) const;
  void Clear() { Entries.clear(); }

 private:
  std::vector<std::string> Entries;
};

// "IID_ScriptScanner" for the known identifiers, else the identifier's text form.
[[nodiscard]] std::string IidName(const Guid& id);
// Bytes as lowercase hex, two digits each.
[[nodiscard]] std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace zema::test

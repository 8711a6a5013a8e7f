// Script blocks for the fault and thread tests: real script text with many string literals, optionally
// ending in the marker literal that AcceptingScanner detects.
#pragma once

#include <cstddef>
#include <string>

#include "mocks/quiet_host.h"

namespace zema::test {

// About size bytes of script (never less); the marker literal comes last when marked.
inline std::string ScriptBlock(size_t size, bool marked) {
  std::string script = "<!--\nvar table = {};\n";
  for (int i = 0; script.size() < size; ++i) {
    script += "table['key" + std::to_string(i) + "'] = \"value " + std::to_string(i * 7) + "\" + /re" +
              std::to_string(i % 10) + "+/g.source; // note\n";
  }
  if (marked) script += "run('" + std::string(AcceptingScanner::Marker) + "');\n";
  script += "//-->\n";
  return script;
}

}  // namespace zema::test

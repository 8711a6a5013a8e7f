// The script ranges parse5 finds, through tests/host/parse5_scripts.js, and their comparison with
// the finder's. Debian's node-parse5 is the reference (scripts/deps.sh installs it).
#pragma once

#include "finder/script_finder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zema::host::testing {

struct ScriptRange {
  std::string Ns;  // "html" or "svg"
  uint64_t Start = 0;
  uint64_t End = 0;
  bool operator==(const ScriptRange&) const = default;
};

// One list per document, sorted by start. Fails the current test (and returns empty lists) when
// node or parse5 cannot run.
std::vector<std::vector<ScriptRange>> Parse5Ranges(const std::vector<std::string>& docs);

struct Seen;
// The scripts' ranges, sorted by start.
std::vector<ScriptRange> Ranges(const Seen& seen);
// parse5 7.1.2 departs from the standard twice, and parse5_scripts.js patches both to follow it:
// it opens no CDATA section in an integration point, and it takes <noframes> in body for an
// ordinary element rather than raw text.
// The finder's ranges for a document fed `chunk` bytes at a time (0: whole), sorted by start.
std::vector<ScriptRange> FinderRanges(const std::string& doc, size_t chunk = 0,
                                      FinderReadings readings = FinderReadings::Both);

// Empty when they agree, else a description of the first difference. Named deliberate difference:
// when the input ends inside an HTML script's own end tag (`</script a="...` and no '>'), parse5
// runs the text to the end of input; the finder stops it at that '<', where a browser's script
// text stops too (the unfinished tag is dropped, its bytes were never text).
std::string CompareRanges(const std::string& doc, const std::vector<ScriptRange>& reference,
                          const std::vector<ScriptRange>& finder);

}  // namespace zema::host::testing

/*
 * Runs parse5 under Node over a batch of documents and compares the script ranges it finds with
 * the finder's. Documents go out through one temporary file and ranges come back through another,
 * one line per document, which ParseLine turns into lists. The finder's ranges are sorted with
 * Less, so CompareRanges can walk both lists index by index.
 */
#include "host/parse5_reference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/finder_events.h"

namespace zema::host::testing {
namespace {

// Parses one line of [["html",1,2,0],...].
std::vector<ScriptRange> ParseLine(const std::string& line) {
  // Looks only for each `["` instead of parsing JSON in general. From ["html",1,2,0], close + 2
  // steps over the quote and comma to 1, and next + 1 over the comma to 2; the fourth value is not
  // read.
  std::vector<ScriptRange> out;
  size_t at = 0;
  while ((at = line.find("[\"", at)) != std::string::npos) {
    ScriptRange r;
    const size_t close = line.find('"', at + 2);
    r.Ns = line.substr(at + 2, close - at - 2);
    const char* p = line.c_str() + close + 2;
    char* next = nullptr;
    r.Start = std::strtoull(p, &next, 10);
    r.End = std::strtoull(next + 1, &next, 10);
    out.push_back(r);
    at = static_cast<size_t>(next - line.c_str());
  }
  return out;
}

bool Less(const ScriptRange& a, const ScriptRange& b) {
  return a.Start != b.Start ? a.Start < b.Start : a.End < b.End;
}

std::string Show(const std::vector<ScriptRange>& v) {
  std::ostringstream s;
  for (const ScriptRange& r : v) s << r.Ns << "[" << r.Start << "," << r.End << ") ";
  return s.str();
}

}  // namespace

std::vector<std::vector<ScriptRange>> Parse5Ranges(const std::vector<std::string>& docs) {
  // current_test_info() is null outside a running test, so this must be called from within one.
  // The process id keeps parallel test processes apart.
  const std::string stem = ::testing::TempDir() + "zema_parse5_" + std::to_string(getpid()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string bundle = stem + ".in", result = stem + ".out";
  {
    // The inner scope closes the file, and so flushes it, before the command reads it.
    std::ofstream out(bundle, std::ios::binary);
    // The size in front lets a document hold newlines itself: `<p>` is written as 3, a newline,
    // then `<p>`.
    for (const std::string& d : docs) out << d.size() << '\n' << d;
  }
  const std::string command = "NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} node '" ZEMA_FINDER_TEST_DIR
                              "/parse5_scripts.js' '" + bundle + "' '" + result + "'";
  const int rc = std::system(command.c_str());
  std::vector<std::vector<ScriptRange>> ranges;
  std::ifstream in(result);
  for (std::string line; std::getline(in, line);) ranges.push_back(ParseLine(line));
  std::remove(bundle.c_str());
  std::remove(result.c_str());
  if (rc != 0 || ranges.size() != docs.size()) {
    ADD_FAILURE() << "parse5 did not run (" << command << " exited " << rc
                  << "); scripts/deps.sh installs nodejs and node-parse5";
    // Still one list per document, so a caller may index by document after the failure.
    return std::vector<std::vector<ScriptRange>>(docs.size());
  }
  return ranges;
}

std::vector<ScriptRange> FinderRanges(const std::string& doc, size_t chunk, FinderReadings readings) {
  return Ranges(RunFinder(doc, chunk, {}, readings));
}

std::vector<ScriptRange> Ranges(const Seen& seen) {
  std::vector<ScriptRange> out;
  for (const SeenScript& s : seen.Scripts)
    out.push_back({NsName(s.Ns), s.Offset, s.Offset + s.Length});
  std::sort(out.begin(), out.end(), Less);
  return out;
}

std::string CompareRanges(const std::string& doc, const std::vector<ScriptRange>& reference,
                          const std::vector<ScriptRange>& finder) {
  bool same = reference.size() == finder.size();
  for (size_t i = 0; same && i < reference.size(); ++i) {
    const ScriptRange& r = reference[i];
    const ScriptRange& f = finder[i];
    if (r == f) continue;
    // The named difference: an HTML script whose end tag the input cut off.
    const bool cutEndTag = r.Ns == "html" && f.Ns == "html" && r.Start == f.Start && r.End == doc.size() &&
                           f.End < r.End && doc.size() - f.End >= 8 &&
                           std::equal(doc.begin() + static_cast<std::ptrdiff_t>(f.End),
                                      doc.begin() + static_cast<std::ptrdiff_t>(f.End) + 2, "</");
    // `<script>a</script x='` has 21 bytes: parse5 gives [8,21) and the finder [8,9). The 12 bytes
    // left from `</` on are at least the 8 of `</script`, so the pair counts as equal.
    same = cutEndTag;
  }
  if (same) return {};
  return "parse5: " + Show(reference) + "\nfinder: " + Show(finder);
}

}  // namespace zema::host::testing

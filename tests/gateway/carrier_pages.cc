// Prints the shared carrier table (tests/scan/carrier_cases.h) as JSON lines,
// {"name","page","filtered","type","extension"} with page and filtered as the hex of their bytes
// (filtered null for the benign twins), so the gateway's Python tests serve the same pages.
#include <cstdio>
#include <string>

#include "report/report_format.h"
#include "scan/carrier_cases.h"

namespace {

// The exact bytes as hex: pages in legacy charsets are not UTF-8, which JSON strings cannot carry.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + "\"";
}

}  // namespace

int main() {
  for (const zema::host::tests::CarrierCase& c : zema::host::tests::kCarrierCases) {
    std::string line = "{\"name\":" + zema::host::JsonString(c.Name) + ",\"page\":" + Hex(c.Page) +
                       ",\"filtered\":" + (c.Filtered ? Hex(*c.Filtered) : std::string("null")) +
                       ",\"type\":" + zema::host::JsonString(c.Type) + ",\"extension\":" +
                       zema::host::JsonString(zema::host::tests::ExtensionOf(c)) + "}\n";
    std::fputs(line.c_str(), stdout);
  }
  return 0;
}

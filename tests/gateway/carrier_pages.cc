// Prints the shared carrier table (tests/scan/carrier_cases.h) as JSON lines,
// {"name","page","filtered","type","extension"}
// with filtered null for the benign twins, so the gateway's Python tests serve the same pages.
#include <cstdio>
#include <string>

#include "report/report_format.h"
#include "scan/carrier_cases.h"

int main() {
  for (const zema::host::tests::CarrierCase& c : zema::host::tests::kCarrierCases) {
    std::string line = "{\"name\":" + zema::host::JsonString(c.Name) + ",\"page\":" + zema::host::JsonString(c.Page) +
                       ",\"filtered\":" + (c.Filtered ? zema::host::JsonString(*c.Filtered) : std::string("null")) +
                       ",\"type\":" + zema::host::JsonString(c.Type) + ",\"extension\":" +
                       zema::host::JsonString(zema::host::tests::ExtensionOf(c)) + "}\n";
    std::fputs(line.c_str(), stdout);
  }
  return 0;
}

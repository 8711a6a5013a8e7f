// Every kind of script carrier a browser runs, through the installed zema-scan with the bundled rules:
// each form is found and blanked where it stands, and each benign twin (the same text where no browser
// runs it) comes out unchanged. One run over a folder of one-carrier pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_files.h"

namespace fs = std::filesystem;
using zema::host::tests::RunTool;
using zema::host::tests::Slurp;
using zema::host::tests::TempDir;

namespace {

// The bundled ActiveXShell rule's literal, in each encoding a carrier can give it.
#define HOSTILE "new ActiveXObject('WScript.Shell')"
#define HOSTILE_QUOTED "new ActiveXObject(&quot;WScript&#46;Shell&quot;)"
#define HOSTILE_PERCENT "new%20ActiveXObject(%27WScript%2EShell%27)"
#define HOSTILE_BASE64 "bmV3IEFjdGl2ZVhPYmplY3QoJ1dTY3JpcHQuU2hlbGwnKQ=="

struct CarrierCase {
  const char* Name;
  const char* Page;
  const char* Filtered;  // null: the page comes out unchanged
};

const CarrierCase kCases[] = {
    // Script types a browser runs, and ones it does not.
    {"type-application", "<script type=\"application/javascript\">" HOSTILE "</script>",
     "<script type=\"application/javascript\"> </script>"},
    {"type-spaced", "<script type=\" Text/EcmaScript \">" HOSTILE "</script>", "<script type=\" Text/EcmaScript \"> </script>"},
    {"type-jscript", "<script type=\"text/jscript\">" HOSTILE "</script>", "<script type=\"text/jscript\"> </script>"},
    {"type-module", "<script type=module>" HOSTILE "</script>", "<script type=module> </script>"},
    {"type-language", "<script language=\"JavaScript1.3\">" HOSTILE "</script>",
     "<script language=\"JavaScript1.3\"> </script>"},
    {"type-plain-twin", "<script type=\"text/plain\">" HOSTILE "</script>", nullptr},
    {"type-json-twin", "<script type=\"application/ld+json\">\"" HOSTILE "\"</script>", nullptr},
    {"type-vbscript-twin", "<script language=\"vbscript\">" HOSTILE "</script>", nullptr},
    // Event handlers, quoted, unquoted, with references; an attribute that is not one.
    {"onload", "<body onload=\"" HOSTILE "\">x</body>", "<body onload=\" \">x</body>"},
    {"onerror-unquoted", "<img src=x onerror=new&#32;ActiveXObject('WScript.Shell') alt=y>",
     "<img src=x onerror=\" \" alt=y>"},
    {"onclick-references", "<a onclick='" HOSTILE_QUOTED "'>x</a>", "<a onclick=' '>x</a>"},
    {"onload-twin", "<body title=\"" HOSTILE "\" data-onload=\"" HOSTILE "\">x</body>", nullptr},
    // javascript: URLs in each attribute that navigates, in the forms the URL parser accepts.
    {"href", "<a href=\"javascript:" HOSTILE "\">x</a>", "<a href=\" \">x</a>"},
    {"href-stripped", "<a href=\" &#1;Java&#9;Scr&#10;ipt:" HOSTILE " \">x</a>", "<a href=\" \">x</a>"},
    {"href-percent", "<a href=\"javascript:" HOSTILE_PERCENT "\">x</a>", "<a href=\" \">x</a>"},
    {"iframe-src", "<iframe src=\"javascript:" HOSTILE "\"></iframe>", "<iframe src=\" \"></iframe>"},
    {"form-action", "<form action=\"javascript:" HOSTILE "\"></form>", "<form action=\" \"></form>"},
    {"formaction", "<button formaction=\"javascript:" HOSTILE "\">x</button>", "<button formaction=\" \">x</button>"},
    {"object-data", "<object data=\"javascript:" HOSTILE "\"></object>", "<object data=\" \"></object>"},
    {"xlink-href", "<svg><a xlink:href=\"javascript:" HOSTILE "\"><text>x</text></a></svg>",
     "<svg><a xlink:href=\" \"><text>x</text></a></svg>"},
    {"href-twin", "<a href=\"https://example.invalid/javascript:" HOSTILE "\">x</a><a href=\"notjavascript:" HOSTILE "\">y</a>",
     nullptr},
    // A script's src as a data: URL; a data: URL that is only an image's.
    {"data-base64", "<script src=\"data:text/javascript;base64," HOSTILE_BASE64 "\"></script>",
     "<script src=\" \"></script>"},
    {"data-percent", "<script src=\"data:," HOSTILE_PERCENT "\"></script>", "<script src=\" \"></script>"},
    {"data-twin", "<img src=\"data:text/javascript;base64," HOSTILE_BASE64 "\"><script type=\"text/plain\" src=\"data:,"
     HOSTILE_PERCENT "\"></script>", nullptr},
    // srcdoc documents: scanned as pages of their own, their filtered text written back escaped.
    {"srcdoc", "<iframe srcdoc=\"&lt;p&gt;a &amp;amp; b&lt;script&gt;" HOSTILE "&lt;/script&gt;\"></iframe>",
     "<iframe srcdoc=\"<p>a &amp;amp; b<script> </script>\"></iframe>"},
    {"srcdoc-nested",
     "<iframe srcdoc=\"<iframe srcdoc='<script>new ActiveXObject(&amp;quot;WScript.Shell&amp;quot;)</script>'>"
     "</iframe>\"></iframe>",
     "<iframe srcdoc=\"<iframe srcdoc=&#39;<script> </script>&#39;></iframe>\"></iframe>"},
    {"srcdoc-twin", "<div srcdoc=\"&lt;script&gt;" HOSTILE "&lt;/script&gt;\"></div>", nullptr},
    // SVG script text is parsed: its references are decoded, CDATA taken as written.
    {"svg-references", "<svg><script>new ActiveXObject(&apos;WScript&#x2E;Shell&apos;)</script></svg>",
     "<svg><script> </script></svg>"},
    {"svg-cdata", "<svg><script><![CDATA[" HOSTILE "]]></script></svg>", "<svg><script> </script></svg>"},
    {"svg-twin", "<svg><desc>" HOSTILE "</desc></svg>", nullptr},
};

TEST(CarrierCases, EachCarrierIsBlankedAndEachTwinLeftAlone) {
  TempDir in, out;
  for (const CarrierCase& c : kCases) in.Write(std::string(c.Name) + ".html", c.Page);
  auto run = RunTool({"-j", "2", "-o", out.Path().string(), in.Path().string()});
  EXPECT_EQ(run.Status, 1) << run.Err;
  for (const CarrierCase& c : kCases) {
    const std::string name = std::string(c.Name) + ".html";
    EXPECT_EQ(Slurp(out / name), c.Filtered ? c.Filtered : c.Page) << c.Name;
    const bool reported = run.Out.find(name + ": block at ") != std::string::npos;
    EXPECT_EQ(reported, c.Filtered != nullptr) << c.Name << "\n" << run.Out;
  }
}

TEST(CarrierCases, ReportsNameTheCarrierAndItsRawRange) {
  TempDir dir;
  const std::string page = "<p>x</p><a onclick='" HOSTILE_QUOTED "' href=\"javascript:" HOSTILE "\">x</a>";
  const std::string file = dir.Write("page.html", page);
  auto run = RunTool({"--json", file});
  EXPECT_EQ(run.Status, 1) << run.Err;
  const size_t onclick = page.find(HOSTILE_QUOTED), href = page.find("javascript:");
  const std::string handler = "\"offset\":" + std::to_string(onclick) + ",\"length\":" +
                              std::to_string(std::string(HOSTILE_QUOTED).size()) + ",";
  const std::string url = "\"offset\":" + std::to_string(href) + ",\"length\":" +
                          std::to_string(std::string("javascript:" HOSTILE).size()) + ",";
  EXPECT_NE(run.Out.find(handler), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"carrier\":\"event-handler\""), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(url), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"carrier\":\"javascript-url\""), std::string::npos) << run.Out;
}

TEST(CarrierCases, SrcdocDeeperThanTheLimitIsBlankedUnscanned) {
  TempDir dir;
  const std::string page = "<iframe srcdoc=\"<iframe srcdoc='<p>deep</p>'></iframe>\"></iframe>";
  const std::string file = dir.Write("page.html", page);
  TempDir out;
  auto run = RunTool({"--max-srcdoc-depth", "1", "-o", out.Path().string(), file});
  EXPECT_EQ(Slurp(out / "page.html"), "<iframe srcdoc=\"<iframe srcdoc=&#39; &#39;></iframe>\"></iframe>");
  EXPECT_NE(run.Out.find("page.html: limit --max-srcdoc-depth: srcdoc frames nested more than 1 deep"),
            std::string::npos) << run.Out;
  run = RunTool({"--max-srcdoc-depth", "2", "-o", out.Path().string(), file});
  EXPECT_EQ(Slurp(out / "page.html"), page);
  EXPECT_EQ(run.Out, "");
}

}  // namespace

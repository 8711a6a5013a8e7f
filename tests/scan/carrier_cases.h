// The table of script carriers every front door is tested with: one page per carrier form, with the page
// as it must come out of a scan with the bundled rules (null: unchanged, the benign twins). Shared so
// that a carrier found by zema-scan is found the same way behind the gateway and the mail filter.
#pragma once

#include <optional>
#include <string_view>

namespace zema::host::tests {

// The bundled ActiveXShell rule's literal, in each encoding a carrier can give it.
#define CARRIER_HOSTILE "new ActiveXObject('WScript.Shell')"
#define CARRIER_HOSTILE_QUOTED "new ActiveXObject(&quot;WScript&#46;Shell&quot;)"
#define CARRIER_HOSTILE_PERCENT "new%20ActiveXObject(%27WScript%2EShell%27)"
#define CARRIER_HOSTILE_BASE64 "bmV3IEFjdGl2ZVhPYmplY3QoJ1dTY3JpcHQuU2hlbGwnKQ=="
// <script>CARRIER_HOSTILE</script>, base64: a page for a data: URL.
#define CARRIER_HOSTILE_PAGE_BASE64 "PHNjcmlwdD5uZXcgQWN0aXZlWE9iamVjdCgnV1NjcmlwdC5TaGVsbCcpPC9zY3JpcHQ+"

struct CarrierCase {
  const char* Name;
  std::string_view Page;
  std::optional<std::string_view> Filtered;  // none: the page comes out unchanged
  std::string_view Type = "text/html";       // the media type it is served as
};

// The file name extension a page of the case's type is saved under.
inline const char* ExtensionOf(const CarrierCase& c) {
  const std::string_view essence = c.Type.substr(0, c.Type.find(';'));
  if (essence == "application/xhtml+xml") return ".xhtml";
  if (essence == "image/svg+xml") return ".svg";
  if (essence == "text/xml" || essence == "application/xml") return ".xml";
  return ".html";
}

// The charset the case's type declares ("" when none), as a front door is told it.
inline std::string_view CharsetOf(const CarrierCase& c) {
  const size_t at = c.Type.find("charset=");
  return at == std::string_view::npos ? std::string_view() : c.Type.substr(at + 8);
}

#define CARRIER_XHTML "xmlns=\"http://www.w3.org/1999/xhtml\""
#define CARRIER_SVG "xmlns=\"http://www.w3.org/2000/svg\""

using namespace std::string_view_literals;

inline const CarrierCase kCarrierCases[] = {
    // Script types a browser runs, and ones it does not.
    {"type-application", "<script type=\"application/javascript\">" CARRIER_HOSTILE "</script>",
     "<script type=\"application/javascript\"> </script>"},
    {"type-spaced", "<script type=\" Text/EcmaScript \">" CARRIER_HOSTILE "</script>",
     "<script type=\" Text/EcmaScript \"> </script>"},
    {"type-jscript", "<script type=\"text/jscript\">" CARRIER_HOSTILE "</script>",
     "<script type=\"text/jscript\"> </script>"},
    {"type-module", "<script type=module>" CARRIER_HOSTILE "</script>", "<script type=module> </script>"},
    {"type-language", "<script language=\"JavaScript1.3\">" CARRIER_HOSTILE "</script>",
     "<script language=\"JavaScript1.3\"> </script>"},
    {"type-plain-twin", "<script type=\"text/plain\">" CARRIER_HOSTILE "</script>", std::nullopt},
    {"type-json-twin", "<script type=\"application/ld+json\">\"" CARRIER_HOSTILE "\"</script>", std::nullopt},
    {"type-vbscript-twin", "<script language=\"vbscript\">" CARRIER_HOSTILE "</script>", std::nullopt},
    // Event handlers, quoted, unquoted, with references; an attribute that is not one.
    {"onload", "<body onload=\"" CARRIER_HOSTILE "\">x</body>", "<body onload=\" \">x</body>"},
    {"onerror-unquoted", "<img src=x onerror=new&#32;ActiveXObject('WScript.Shell') alt=y>",
     "<img src=x onerror=\" \" alt=y>"},
    {"onclick-references", "<a onclick='" CARRIER_HOSTILE_QUOTED "'>x</a>", "<a onclick=' '>x</a>"},
    {"onload-twin", "<body title=\"" CARRIER_HOSTILE "\" data-onload=\"" CARRIER_HOSTILE "\">x</body>", std::nullopt},
    // javascript: URLs in each attribute that navigates, in the forms the URL parser accepts.
    {"href", "<a href=\"javascript:" CARRIER_HOSTILE "\">x</a>", "<a href=\" \">x</a>"},
    {"href-stripped", "<a href=\" &#1;Java&#9;Scr&#10;ipt:" CARRIER_HOSTILE " \">x</a>", "<a href=\" \">x</a>"},
    {"href-percent", "<a href=\"javascript:" CARRIER_HOSTILE_PERCENT "\">x</a>", "<a href=\" \">x</a>"},
    {"iframe-src", "<iframe src=\"javascript:" CARRIER_HOSTILE "\"></iframe>", "<iframe src=\" \"></iframe>"},
    {"form-action", "<form action=\"javascript:" CARRIER_HOSTILE "\"></form>", "<form action=\" \"></form>"},
    {"formaction", "<button formaction=\"javascript:" CARRIER_HOSTILE "\">x</button>",
     "<button formaction=\" \">x</button>"},
    {"object-data", "<object data=\"javascript:" CARRIER_HOSTILE "\"></object>", "<object data=\" \"></object>"},
    {"xlink-href", "<svg><a xlink:href=\"javascript:" CARRIER_HOSTILE "\"><text>x</text></a></svg>",
     "<svg><a xlink:href=\" \"><text>x</text></a></svg>"},
    {"animate-values",
     "<svg><a><animate attributeName=\"href\" values=\"#x;javascript:" CARRIER_HOSTILE "\"/><text>x</text></a></svg>",
     "<svg><a><animate attributeName=\"href\" values=\" \"/><text>x</text></a></svg>"},
    {"set-to", "<svg><a><set attributeName=xlink:href to=\"javascript:" CARRIER_HOSTILE "\"/><text>x</text></a></svg>",
     "<svg><a><set attributeName=xlink:href to=\" \"/><text>x</text></a></svg>"},
    {"animate-twin", "<svg><a><animate attributeName=\"title\" values=\"javascript:" CARRIER_HOSTILE "\"/></a></svg>",
     std::nullopt},
    {"href-twin",
     "<a href=\"https://example.invalid/javascript:" CARRIER_HOSTILE "\">x</a>"
     "<a href=\"notjavascript:" CARRIER_HOSTILE "\">y</a>",
     std::nullopt},
    // A script's src as a data: URL; a data: URL that is only an image's.
    {"data-base64", "<script src=\"data:text/javascript;base64," CARRIER_HOSTILE_BASE64 "\"></script>",
     "<script src=\" \"></script>"},
    {"data-percent", "<script src=\"data:," CARRIER_HOSTILE_PERCENT "\"></script>", "<script src=\" \"></script>"},
    {"data-twin",
     "<img src=\"data:text/javascript;base64," CARRIER_HOSTILE_BASE64 "\">"
     "<script type=\"text/plain\" src=\"data:," CARRIER_HOSTILE_PERCENT "\"></script>",
     std::nullopt},
    // srcdoc documents: scanned as pages of their own, their filtered text written back escaped.
    {"srcdoc", "<iframe srcdoc=\"&lt;p&gt;a &amp;amp; b&lt;script&gt;" CARRIER_HOSTILE "&lt;/script&gt;\"></iframe>",
     "<iframe srcdoc=\"<p>a &amp;amp; b<script> </script>\"></iframe>"},
    {"srcdoc-nested",
     "<iframe srcdoc=\"<iframe srcdoc='<script>new ActiveXObject(&amp;quot;WScript.Shell&amp;quot;)</script>'>"
     "</iframe>\"></iframe>",
     "<iframe srcdoc=\"<iframe srcdoc=&#39;<script> </script>&#39;></iframe>\"></iframe>"},
    {"srcdoc-twin", "<div srcdoc=\"&lt;script&gt;" CARRIER_HOSTILE "&lt;/script&gt;\"></div>", std::nullopt},
    // data: URL documents a frame, an object or an embed loads, or a link or form navigates a frame to:
    // pages of their own, by their media type; a blanked one's value becomes a blank.
    {"data-iframe", "<iframe src=\"data:text/html,<script>" CARRIER_HOSTILE "</script>\"></iframe>",
     "<iframe src=\" \"></iframe>"},
    {"data-iframe-reference", "<iframe src=\"&#100;ata:text/html,<script>" CARRIER_HOSTILE "</script>\"></iframe>",
     "<iframe src=\" \"></iframe>"},
    {"data-iframe-base64", "<iframe src='data:text/html;base64," CARRIER_HOSTILE_PAGE_BASE64 "'></iframe>",
     "<iframe src=' '></iframe>"},
    {"data-object-percent",
     "<object data=\"data:text/html;charset=utf-8,%3Cbody%20onload%3D%22" CARRIER_HOSTILE_PERCENT "%22%3E\"></object>",
     "<object data=\" \"></object>"},
    {"data-embed-svg",
     "<embed src=\"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg'><script>" CARRIER_HOSTILE
     "</script></svg>\">",
     "<embed src=\" \">"},
    {"data-link-target", "<iframe name=f></iframe><a target=f href=data:text/html;base64," CARRIER_HOSTILE_PAGE_BASE64
     ">x</a>", "<iframe name=f></iframe><a target=f href=\" \">x</a>"},
    {"data-form-target",
     "<form target=f action=\"data:text/html,<script>" CARRIER_HOSTILE "</script>\"><button>x</button></form>",
     "<form target=f action=\" \"><button>x</button></form>"},
    {"data-charset", "<iframe src=\"data:text/html;charset=iso-2022-jp,<scr%1B(Bipt>" CARRIER_HOSTILE "</script>\"></iframe>",
     "<iframe src=\" \"></iframe>"},
    {"data-xhtml-references",
     "<iframe src=\"data:application/xhtml+xml,<html xmlns='http://www.w3.org/1999/xhtml'><script>new "
     "ActiveXObject(%26apos;WScript%26%23x2E;Shell%26apos;)</script></html>\"></iframe>",
     "<iframe src=\" \"></iframe>"},
    {"data-refresh-in-srcdoc",
     "<iframe srcdoc=\"<meta http-equiv=Refresh content='0; URL=data:text/html;base64," CARRIER_HOSTILE_PAGE_BASE64
     "'>\"></iframe>",
     "<iframe srcdoc=\"<meta http-equiv=Refresh content=&#39; &#39;>\"></iframe>"},
    {"data-in-srcdoc",
     "<iframe srcdoc=\"<iframe src='data:text/html;base64," CARRIER_HOSTILE_PAGE_BASE64 "'></iframe>\"></iframe>",
     "<iframe srcdoc=\"<iframe src=&#39; &#39;></iframe>\"></iframe>"},
    {"srcdoc-in-data",
     "<iframe src=\"data:text/html,<iframe srcdoc=%22&lt;script>" CARRIER_HOSTILE "&lt;/script>%22>\"></iframe>",
     "<iframe src=\" \"></iframe>"},
    {"data-document-twin",
     "<img src=\"data:text/html,<script>" CARRIER_HOSTILE "</script>\">"
     "<iframe src=\"data:text/plain,<script>" CARRIER_HOSTILE "</script>\"></iframe>"
     "<iframe src=\"data:text/html,<p>" CARRIER_HOSTILE "</p>\"></iframe>",
     std::nullopt},
    // SVG script text is parsed: its references are decoded, CDATA taken as written.
    {"svg-references", "<svg><script>new ActiveXObject(&apos;WScript&#x2E;Shell&apos;)</script></svg>",
     "<svg><script> </script></svg>"},
    {"svg-cdata", "<svg><script><![CDATA[" CARRIER_HOSTILE "]]></script></svg>", "<svg><script> </script></svg>"},
    // An SVG script runs its own text only: an SVG script inside it is a carrier of its own, and the
    // child markup between its text nodes is no part of it.
    {"svg-nested", "<svg><script>var q = 1;<script>" CARRIER_HOSTILE "</script> q();</script></svg>",
     "<svg><script>var q = 1;<script> </script> q();</script></svg>"},
    {"svg-child-markup", "<svg><script>new ActiveXObject('WScript<g/>.She<!-- x -->ll')</script></svg>",
     "<svg><script> </script></svg>"},
    // Carriers whose first bytes are those the plug-in would take for UTF-16 (a NUL first or second):
    // browsers run them as the narrow text they are.
    {"script-nul", "<script>\"\0\";" CARRIER_HOSTILE "</script>"sv, "<script> </script>"},
    {"script-nul-regex", "<script>/\0/;" CARRIER_HOSTILE "</script>"sv, "<script> </script>"},
    {"href-nul", "<a href=\"javascript:'%00';" CARRIER_HOSTILE_PERCENT "\">x</a>", "<a href=\" \">x</a>"},
    {"data-nul", "<script src=\"data:,'%00';" CARRIER_HOSTILE_PERCENT "\"></script>", "<script src=\" \"></script>"},
    {"svg-nested-twin", "<svg><script>var q = 1;<g>" CARRIER_HOSTILE "</g> q();</script></svg>", std::nullopt},
    {"svg-twin", "<svg><desc>" CARRIER_HOSTILE "</desc></svg>", std::nullopt},
    // XML documents, read as XML: references and CDATA decoded, any prefix, <script/> empty, elements
    // inside style, textarea and noscript, entities; the blanks keep the document well-formed.
    {"xhtml-references", "<html " CARRIER_XHTML "><script>new ActiveXObject(&apos;WScript&#x2E;Shell&apos;)</script></html>",
     "<html " CARRIER_XHTML "><script> </script></html>", "application/xhtml+xml"},
    {"xhtml-prefix-cdata",
     "<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:script><![CDATA[" CARRIER_HOSTILE "]]></h:script></h:html>",
     "<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:script> </h:script></h:html>", "application/xhtml+xml"},
    {"xhtml-empty-script", "<html " CARRIER_XHTML "><script/><script>" CARRIER_HOSTILE "</script></html>",
     "<html " CARRIER_XHTML "><script/><script> </script></html>", "application/xhtml+xml"},
    {"xhtml-style-holds-elements",
     "<html " CARRIER_XHTML "><style><script>" CARRIER_HOSTILE "</script></style><textarea><a href=\"javascript:"
     CARRIER_HOSTILE "\">x</a></textarea></html>",
     "<html " CARRIER_XHTML "><style><script> </script></style><textarea><a href=\" \">x</a></textarea></html>",
     "application/xhtml+xml"},
    {"xhtml-srcdoc", "<html " CARRIER_XHTML "><iframe srcdoc=\"&lt;p&gt;a&#10;b&lt;/p&gt;&lt;script&gt;" CARRIER_HOSTILE
     "&lt;/script&gt;\"/></html>",
     "<html " CARRIER_XHTML "><iframe srcdoc=\"&lt;p>a&#10;b&lt;/p>&lt;script> &lt;/script>\"/></html>",
     "application/xhtml+xml"},
    {"xhtml-entity",
     "<!DOCTYPE html [<!ENTITY s \"<script>" CARRIER_HOSTILE "</script>\">]><html " CARRIER_XHTML ">&s;</html>",
     "<!DOCTYPE html [<!ENTITY s \" \">]><html " CARRIER_XHTML ">&s;</html>", "application/xhtml+xml"},
    {"xhtml-not-well-formed", "<html " CARRIER_XHTML "><p><script>" CARRIER_HOSTILE "</script></html>",
     "<html " CARRIER_XHTML "><p><script> </script></html>", "application/xhtml+xml"},
    {"svg-document-onload", "<svg " CARRIER_SVG " onload=\"" CARRIER_HOSTILE_QUOTED "\"/>",
     "<svg " CARRIER_SVG " onload=\" \"/>", "image/svg+xml"},
    {"svg-document-xlink",
     "<svg " CARRIER_SVG " xmlns:l=\"http://www.w3.org/1999/xlink\"><a l:href=\"javascript:" CARRIER_HOSTILE
     "\"><text>x</text></a></svg>",
     "<svg " CARRIER_SVG " xmlns:l=\"http://www.w3.org/1999/xlink\"><a l:href=\" \"><text>x</text></a></svg>",
     "image/svg+xml"},
    {"xml-twin", "<root><script>" CARRIER_HOSTILE "</script><a onclick=\"" CARRIER_HOSTILE "\"/></root>", std::nullopt,
     "text/xml"},
    // Encodings as the browser picks them: a declared ISO-2022-JP page hides markup and javascript: with
    // escapes, the <meta> prescan declares one too, a UTF-16 label needs no mark, and Shift_JIS's
    // second bytes are no backslashes; a page in the replacement encoding runs nothing.
    {"iso-2022-jp-escapes",
     "<p>\x1b$B$\"\x1b(B</p><scr\x1b(Bipt>" CARRIER_HOSTILE "</script><a href=\"java\x1b(Bscript:" CARRIER_HOSTILE
     "\">x</a>",
     "<p>\x1b$B$\"\x1b(B</p><scr\x1b(Bipt> </script><a href=\" \">x</a>", "text/html; charset=iso-2022-jp"},
    {"iso-2022-jp-meta", "<meta charset=\"csISO2022JP\"><scr\x1b(Bipt>" CARRIER_HOSTILE "</script>",
     "<meta charset=\"csISO2022JP\"><scr\x1b(Bipt> </script>"},
    // Undeclared, with ISO-2022-JP's escapes: a browser's guess may be ISO-2022-JP, so both readings.
    {"iso-2022-jp-undeclared", "<p>x</p><scr\x1b(Bipt>" CARRIER_HOSTILE "</script>", "<p>x</p><scr\x1b(Bipt> </script>"},
    {"iso-2022-jp-twin", "<p>\x1b$B$\"$$\x1b(B</p><script>var year = 2027;</script>", std::nullopt,
     "text/html; charset=iso-2022-jp"},
    {"utf-16-label", "<\0s\0c\0r\0i\0p\0t\0>\0n\0e\0w\0 \0A\0c\0t\0i\0v\0e\0X\0O\0b\0j\0e\0c\0t\0(\0'\0W\0S\0c\0r\0i\0p\0t\0.\0S\0h\0e\0l\0l\0'\0)\0<\0/\0s\0c\0r\0i\0p\0t\0>\0"sv, "<\0s\0c\0r\0i\0p\0t\0>\0 \0<\0/\0s\0c\0r\0i\0p\0t\0>\0"sv, "text/html; charset=utf-16"},
    {"xhtml-shift-jis",
     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><html " CARRIER_XHTML "><script>var a = \"\x95\x5C\"; "
     CARRIER_HOSTILE "</script></html>",
     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><html " CARRIER_XHTML "><script> </script></html>",
     "application/xhtml+xml"},
    {"replacement-twin", "<script>" CARRIER_HOSTILE "</script>", std::nullopt, "text/html; charset=iso-2022-kr"},
};

}  // namespace zema::host::tests

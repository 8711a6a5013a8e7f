"""The pages the browser differential loads. Marked pages carry a unique marker (zmk and a number) in a
string literal of every script they hold, in each form the carrier gives it; a scan with a rule that
matches "zmk" must find every marker Chromium ran. Table pages are the shared carrier table as it is,
scanned with the bundled rules; example pages are examples/."""

import base64
import json
import os
import random
import subprocess
import urllib.parse

CONTENT_TYPES = {".html": "text/html", ".xhtml": "application/xhtml+xml", ".svg": "image/svg+xml",
                 ".xml": "text/xml"}
SVG_NS = "http://www.w3.org/2000/svg"
XHTML_NS = "http://www.w3.org/1999/xhtml"


class Page:
    def __init__(self, name, file, body, kind, benign=False, content_type=None):
        self.name = name      # how the test and the known-miss list name it
        self.file = file      # its file name
        self.content_type = content_type or CONTENT_TYPES[os.path.splitext(file)[1]]
        self.body = body      # bytes
        self.kind = kind      # "marked", "table" or "example"
        self.benign = benign  # must come out of the marker or bundled-rule scan byte-identical

    @property
    def charset(self):
        """The charset its Content-Type declares, or None."""
        for param in self.content_type.split(";")[1:]:
            key, _, value = param.strip().partition("=")
            if key.lower() == "charset":
                return value.strip('"')
        return None


class Markers:
    def __init__(self):
        self.count = 0

    def __call__(self):
        self.count += 1
        return f"zmk{self.count}"


# -- hand-written cases: each carrier form, and the shapes the issue tracker names --------------------
# A case is (name, file extension, builder); the builder takes a marker source and gives the page text.
# "@" in a template is a new marker each time.

def fill(template, m):
    out, parts = [], template.split("@")
    for i, part in enumerate(parts):
        out.append(part)
        if i < len(parts) - 1:
            out.append(m())
    return "".join(out)


def b64(text):
    return base64.b64encode(text.encode()).decode()


def pct(text):
    return urllib.parse.quote(text, safe="")


SCRIPT = "<script>console.log('@')</script>"


def case_list():
    t = lambda s: (lambda m: fill(s, m))  # a plain template
    xhtml = lambda body: (lambda m: fill(f'<html xmlns="{XHTML_NS}"><head><title>t</title></head><body>{body}'
                                         '</body></html>', m))
    attrs = "".join(f" a{i}=1" for i in range(256))
    cases = [
        # data: URL documents in frames, objects and embeds; links and forms that navigate a frame to one.
        ("data-iframe-percent", "html", lambda m: f'<iframe src="data:text/html,{pct(fill(SCRIPT, m))}"></iframe>'),
        ("data-iframe-raw", "html", t("<iframe src=\"data:text/html,<script>console.log('@')</script>\"></iframe>")),
        ("data-iframe-base64", "html", lambda m: f'<iframe src="data:text/html;base64,{b64(fill(SCRIPT, m))}"></iframe>'),
        ("data-iframe-charset", "html", lambda m: f'<iframe src="data:text/html;charset=utf-8;base64,{b64(fill("<p>x</p>" + SCRIPT, m))}"></iframe>'),
        ("data-frame", "html", t("<frameset><frame src=\"data:text/html,<script>console.log('@')</script>\"></frameset>")),
        ("data-object", "html", t("<object data=\"data:text/html,<script>console.log('@')</script>\"></object>")),
        ("data-embed-svg", "html", t(f"<embed src=\"data:image/svg+xml,<svg xmlns='{SVG_NS}'><script>console.log(%22@%22)</script></svg>\">")),
        ("data-link-frame", "html", t("<iframe name=f></iframe><a href=\"data:text/html,<script>console.log('@')</script>\" target=f>x</a>")),
        ("data-form-frame", "html", t("<iframe name=g></iframe><form method=post action=\"data:text/html,<script>console.log('@')</script>\" target=g></form>")),
        ("data-in-srcdoc", "html", t("<iframe srcdoc=\"<iframe src='data:text/html,<script>console.log(%22@%22)</script>'></iframe>\"></iframe>")),
        ("srcdoc-in-data", "html", t("<iframe src=\"data:text/html,<iframe srcdoc='<script>console.log(%22@%22)</script>'></iframe>\"></iframe>")),
        ("data-img-twin", "html", t("<img src=\"data:text/html,<script>console.log('@')</script>\">")),
        # XML documents: parsed as XML by the browser.
        ("xhtml-references", "xhtml", xhtml("<script>console.log(&#x27;@&#x27;)</script>")),
        ("xhtml-self-closed", "xhtml", xhtml("<script/><script>console.log('@')</script>")),
        ("xhtml-style", "xhtml", xhtml("<style><script>console.log('@')</script></style>")),
        ("xhtml-textarea", "xhtml", xhtml("<textarea><script>console.log('@')</script></textarea>")),
        ("xhtml-noscript", "xhtml", xhtml("<noscript><script>console.log('@')</script></noscript>")),
        ("xhtml-cdata", "xhtml", xhtml("<script><![CDATA[console.log('@')]]></script>")),
        ("xhtml-handler", "xhtml", xhtml("<p onclick=\"console.log('@')\">x</p><a href=\"javascript:console.log('@')\">y</a>")),
        ("xhtml-prefix", "xhtml", t(f"<h:html xmlns:h=\"{XHTML_NS}\"><h:body><h:script>console.log('@')</h:script></h:body></h:html>")),
        ("svg-document", "svg", t(f"<svg xmlns=\"{SVG_NS}\"><script>console.log(&quot;@&quot;)</script><style><script>console.log('@')</script></style></svg>")),
        ("svg-prefix", "svg", t(f"<s:svg xmlns:s=\"{SVG_NS}\"><s:script>console.log('@')</s:script></s:svg>")),
        ("xml-document", "xml", t(f"<root><h:script xmlns:h=\"{XHTML_NS}\">console.log(&apos;@&apos;)</h:script></root>")),
        ("xhtml-twin", "xhtml", xhtml("<p>console.log('@')</p><script type=\"text/plain\">console.log('@')</script>")),
        # Elements Chromium keeps inside select; frames inside frameset.
        # A script blanked whole takes the other select reading's breakout with it: what follows is in
        # SVG then, where a style's text is markup and an img in it runs (found by reading the page again).
        ("select-breakout-blanked", "html", t("<script>console.log('@')</script><select><svg><script>console.log('@')<p>x</script><style><img src=x onerror=\"console.log('@')\"></style>")),
        ("select-img", "html", t("<select><img src=x onerror=\"console.log('@')\"></select>")),
        ("select-svg", "html", t("<select><svg onload=\"console.log('@')\"></svg></select>")),
        ("select-div", "html", t("<select><div onclick=\"console.log('@')\">x</div></select>")),
        ("frameset-javascript", "html", t("<frameset><frame src=\"javascript:console.log('@')\"></frameset>")),
        ("frameset-onload", "html", t("<frameset onload=\"console.log('@')\"><frame onload=\"console.log('@')\"></frameset>")),
        # SVG animation of a link's href.
        ("svg-animate-values", "html", t("<svg><a><animate attributeName=href values=\"javascript:console.log('@')\" dur=100s /><text y=20>x</text></a></svg>")),
        ("svg-animate-from", "html", t("<svg><a><animate attributeName=href from=\"javascript:console.log('@')\" to=\"javascript:console.log('@')\" dur=100s /><text y=20>x</text></a></svg>")),
        ("svg-set-xlink", "html", t("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><a><set attributeName=xlink:href to=\"javascript:console.log('@')\" /><text y=20>x</text></a></svg>")),
        # A stateful encoding whose shift sequence hides markup from a reader that ignores the label.
        ("iso-2022-jp-script", "html", t("<meta charset=iso-2022-jp><scr\x1b(Bipt>console.log('@')</script>")),
        ("iso-2022-jp-javascript", "html", t("<meta charset=iso-2022-jp><a href=\"java\x1b(Bscript:console.log('@')\">x</a>")),
        ("iso-2022-jp-comment", "html", t("<meta charset=iso-2022-jp><!-- x -\x1b(B-> <script>console.log('@')</script> -->")),
        # Limits: a carrier past the attribute limit, and a namespace past the depth limit.
        ("attribute-limit-handler", "html", t(f"<div{attrs} onclick=\"console.log('@')\">x</div>")),
        ("attribute-limit-href", "html", t(f"<a{attrs} href=\"javascript:console.log('@')\">x</a>")),
        ("depth-limit-svg-style", "html", t("<div>" * 513 + "<svg><style><script>console.log('@')</script></style></svg>")),
        # A NUL as a carrier's first or second byte.
        ("nul-first-script", "html", t("<script>\"\0\";console.log(\"@\")</script>")),
        ("nul-javascript-url", "html", t("<a href=\"javascript:'%00';console.log('@')\">x</a>")),
        ("nul-data-script", "html", t("<script src=\"data:,'%00';console.log('@')\"></script>")),
    ]
    return cases


# -- tag soup: the script finder's generator's pieces, with carriers that carry markers -----------------
SOUP_PIECES = [
    "<script>", "</script>", "<script type=module>", "<SCRIPT>", "</script >", "</script/>", "</scripty>",
    "</script a='>'>", "<script/>", "<!--", "-->", "--!>", "<!-->", "<!--->", "<!-- x -->", "<!", "<?x>",
    "</ x>", "</>", "<!DOCTYPE html>", "<![CDATA[", "]]>", "<svg>", "</svg>", "<math>", "</math>",
    "<foreignObject>", "</foreignobject>", "<desc>", "</desc>", "<title>", "</title>", "<mi>", "</mi>",
    "<mtext>", "<annotation-xml encoding=\"text/html\">", "<annotation-xml>", "</annotation-xml>",
    "<mglyph>", "<template>", "</template>", "<select>", "</select>", "<option>", "<optgroup>", "<table>",
    "</table>", "<tr>", "<td>", "</td>", "<caption>", "<colgroup>", "<col>", "<tbody>", "<style>",
    "</style>", "<textarea>", "</textarea>", "<xmp>", "</xmp>", "<iframe>", "</iframe>", "<noscript>",
    "</noscript>", "<noembed>", "</noembed>", "<noframes>", "</noframes>", "<frameset>", "</frameset>",
    "<frame>", "<body>", "</body>", "</html>", "<html>", "<head>", "</head>", "<p>", "</p>", "<div>",
    "</div>", "<b>", "</b>", "<i>", "</i>", "<a href=x>", "</a>", "<br>", "</br>", "<font color=red>",
    "<font>", "<li>", "<ul>", "</ul>", "<dd>", "<input type=hidden>", "<input>", "<img>", "<h1>", "</h1>",
    "<form>", "</form>", "<button>", "</button>", "<object>", "</object>", "<g>", "</g>", "<path/>",
    "<span>", "</span>", "<center>", "<pre>", "<plaintext>", "<keygen>", "<image>", "<rb>", "<ruby>",
    " a=\"x>y\"", " b='<'", " c=d", " e", " onload=\"x\"", "/", "=", "\"", "'", "x", "x", " ", "\n", "\r",
    "&amp;", "&lt;", "\0", "<", ">", "-", "--", "<!--<script>", "-->", "</SCRIPT",
    "<script><!--", "<scr", "ipt>", "<!--<script>x</script>-->", "<div a=\"", "\">",
]
# Carriers, each with a marker; "@" is a new marker.
SOUP_CARRIERS = [
    "<script>console.log('@')</script>", "console.log(\"@\");", ";console.log('@')\n", "<svg><script>console.log('@')</script>",
    " onclick=\"console.log('@')\"", " onload=\"console.log('@')\"", " onerror=\"console.log('@')\"", " onfocus=console.log('@')",
    "<img src=x onerror=\"console.log('@')\">", "<svg onload=\"console.log('@')\">", "<a href=\"javascript:console.log('@')\">",
    "<iframe srcdoc=\"<script>console.log('@')</script>\"></iframe>", "<body onload=\"console.log('@')\">",
    "<iframe src=\"javascript:console.log('@')\"></iframe>", "<form action=\"javascript:console.log('@')\">",
    "<details open ontoggle=\"console.log('@')\">", "<video><source onerror=\"console.log('@')\"></video>",
]


def soup(rng, m):
    doc = []
    for _ in range(rng.randint(3, 40)):
        if rng.random() < 0.25:
            doc.append(fill(rng.choice(SOUP_CARRIERS), m))
            continue
        piece = rng.choice(SOUP_PIECES)
        if piece == "<plaintext>" and rng.randint(0, 3) != 0:
            continue
        doc.append(piece)
    return "".join(doc)


def marked_pages(soup_count):
    m = Markers()
    pages = []
    for name, ext, build in case_list():
        pages.append(Page(name, f"{name}.{ext}", build(m).encode("utf-8"), "marked", benign=name.endswith("-twin")))
    rng = random.Random(20270103)
    for i in range(soup_count):
        doc = soup(rng, m)
        if i % 3 == 0 and len(doc) > 1:  # every third one ends inside whatever it is in
            doc = doc[:rng.randint(1, len(doc) - 1)]
        pages.append(Page(f"soup-{i:03d}", f"soup-{i:03d}.html", doc.encode("utf-8"), "marked"))
    return pages


def table_pages(carrier_pages_tool):
    out = subprocess.run([carrier_pages_tool], check=True, capture_output=True).stdout.decode()
    pages = []
    for line in out.splitlines():
        c = json.loads(line)
        pages.append(Page("table-" + c["name"], f"table-{c['name']}{c['extension']}", bytes.fromhex(c["page"]),
                          "table", benign=c["filtered"] is None, content_type=c["type"]))
    return pages


def example_pages(examples_dir):
    pages = []
    for f in sorted(os.listdir(examples_dir)):
        if f.endswith(".html"):
            with open(os.path.join(examples_dir, f), "rb") as fh:
                pages.append(Page("example-" + f[:-5], "example-" + f, fh.read(), "example",
                                  benign="benign" in f))
    return pages

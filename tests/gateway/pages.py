"""The pages every gateway test serves: examples/ as they are and in each content coding, a few that
must never be scanned or cannot be, and what the gateway must deliver for each. The expected bytes
come from zema-scan run over the same files, so the gateway and the file scanner agree block for
block."""

import json
import os
import subprocess
import tempfile
import zlib

import lab

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "examples")
CODINGS = ("gzip", "deflate", "br")
HTML = "text/html; charset=utf-8"


class Page:
    def __init__(self, path, content_type, body, encoding=None, expected=None, threats=(), scanned=True):
        self.path = path                  # the URL path on the origin
        self.content_type = content_type
        self.encoding = encoding          # Content-Encoding, None for identity
        self.body = body                  # as sent by the origin (encoded)
        self.expected = body if expected is None else expected  # the decoded body a browser must get
        self.threats = tuple(threats)     # rule names in X-Infection-Found
        self.scanned = scanned

    @property
    def changed(self):
        return self.expected != lab.decode(self.encoding, self.body)

    def headers(self):
        h = {"Content-Type": self.content_type}
        if self.encoding:
            h["Content-Encoding"] = self.encoding
        return h


def example_names():
    """The example pages: examples/*.html and *.js (the folders beside them are SDK examples)."""
    return sorted(n for n in os.listdir(EXAMPLES) if n.endswith((".html", ".js")))


def scan_expected(prefix):
    """name -> (filtered bytes, blanked rule names) for every example page."""
    out = tempfile.mkdtemp(prefix="zema-expected-")
    try:
        files = [os.path.join(EXAMPLES, n) for n in example_names()]
        run = subprocess.run([os.path.join(prefix, "bin", "zema-scan"), "--json", "-j", "1", "-o", out, *files],
                             capture_output=True, text=True)
        if run.returncode not in (0, 1):
            raise RuntimeError(f"zema-scan failed: {run.stderr}")
        names = {}
        for line in run.stdout.splitlines():
            record = json.loads(line)
            if record["action"] == "blanked":
                found = names.setdefault(os.path.basename(record["file"]), [])
                if record["name"] not in found:
                    found.append(record["name"])
        result = {}
        for name in example_names():
            with open(os.path.join(out, name), "rb") as f:
                result[name] = (f.read(), names.get(name, []))
        return result
    finally:
        subprocess.run(["rm", "-rf", out], check=False)


def example_pages(prefix):
    pages = []
    for name, (filtered, threats) in scan_expected(prefix).items():
        with open(os.path.join(EXAMPLES, name), "rb") as f:
            original = f.read()
        ctype = "application/javascript" if name.endswith(".js") else HTML
        pages.append(Page(f"/{name}", ctype, original, None, filtered, threats))
        for coding in CODINGS:
            pages.append(Page(f"/{coding}/{name}", ctype, lab.encode(coding, original), coding, filtered, threats))
    return pages


def carrier_pages(codings=(None, "gzip")):
    """The shared table of script carriers (tests/scan/carrier_cases.h, printed by the program that
    ZEMA_CARRIER_PAGES names): each form blanked where it stands, each benign twin left alone."""
    run = subprocess.run([os.environ["ZEMA_CARRIER_PAGES"]], capture_output=True, text=True, check=True)
    result = []
    for line in run.stdout.splitlines():
        case = json.loads(line)
        page = bytes.fromhex(case["page"])
        expected = bytes.fromhex(case["filtered"]) if case["filtered"] is not None else page
        for coding in codings:
            prefix = f"/{coding}" if coding else ""
            result.append(Page(f"/carrier{prefix}/{case['name']}{case['extension']}", case["type"],
                               lab.encode(coding, page), coding, expected))
    return result


def hostile_bytes():
    with open(os.path.join(EXAMPLES, "hostile.html"), "rb") as f:
        return f.read()


def special_pages():
    """Pages the service must not scan, or cannot: name -> Page."""
    hostile = hostile_bytes()
    gz = lab.encode("gzip", hostile)
    bomb = zlib.compress(b"<html>" + b" " * (40 << 20), 9)  # 40 MiB of blanks in about 40 KB
    return {
        # An image whose bytes hold the hostile page: never scanned, delivered as it came.
        "image": Page("/img.png", "image/png", b"\x89PNG\r\n\x1a\n" + hostile, scanned=False),
        "corrupt": Page("/corrupt.html", HTML, gz[: len(gz) // 2] + b"\x00garbage" + gz[len(gz) // 2:], "gzip"),
        "truncated": Page("/truncated.html", HTML, gz[:-20], "gzip"),
        "bomb": Page("/bomb.html", HTML, bomb, "deflate"),
        "unknown": Page("/zstd.html", HTML, hostile, "zstd"),
    }


def origin_table(pages):
    return {p.path: (p.headers(), p.body) for p in pages}

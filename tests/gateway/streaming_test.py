"""Pages of every size through Squid and c-icap-client, fast and trickled: the service streams them,
blanks what is hostile wherever it stands, delivers benign pages byte for byte, skips nothing by URL
or by a missing type, and keeps the headers true to the body."""

import gzip
import os
import random
import subprocess
import tempfile
import time
import unittest
import zlib

import lab

PREFIX = os.environ["ZEMA_PREFIX"]
HOSTILE = b"new ActiveXObject('WScript.Shell')"
SCRIPT = b"<script>" + HOSTILE + b"</script>"
BLANKED = b"<script> </script>"
SIZES = (10_000, 64_000, 65 * 1024, 1 << 20, 8_000_000)


def text(size, seed):
    """size bytes of a page: paragraphs of random words, which compress as real text does."""
    rnd = random.Random(seed)
    words = [bytes(rnd.choices(b"abcdefghijklmnopqrstuvwxyz", k=rnd.randint(2, 9))) for _ in range(4000)]
    parts, n = [], 0
    while n < size:
        line = b"<p>" + b" ".join(rnd.choices(words, k=16)) + b"</p>\n"
        parts.append(line)
        n += len(line)
    return b"".join(parts)[:size]


def page(size, hostile):
    """A page of size bytes; a hostile one has the script in its middle, past the point where a large
    page's reply has begun."""
    head, tail = b"<!DOCTYPE html><html><body>\n", b"</body></html>\n"
    filler = text(size - len(head) - len(tail) - len(SCRIPT), size)
    half = filler.rfind(b"\n", 0, len(filler) // 2) + 1
    middle = SCRIPT if hostile else b"<p>" + b"x" * (len(SCRIPT) - 7) + b"</p>"
    return head + filler[:half] + middle + filler[half:] + tail


def encode(coding, data):
    if coding == "br":  # a quality that encodes 8 MB in a moment; any quality decodes the same
        return subprocess.run(["brotli", "-c", "-q", "5"], input=data, capture_output=True, check=True).stdout
    return lab.encode(coding, data)


# Transfers that ended without the chunked body's last chunk although every byte arrived (curl's 18):
# a race in Squid 5.7 between storing an adapted body's last bytes and noting the ICAP response's end
# marks the reply truncated (debug_options 20,3: "lengthWentBad: because FwdState default"), whatever
# the service, when the body's end waits for the client. Where a test compares the whole body, such a
# fetch is judged by its bytes, which must all be there and right; the count is printed at the end.
CUT_ENDS = []


def whole(rc, status, headers, url):
    """curl's exit code, with a reply that lost only its last chunk counted as delivered (CUT_ENDS)."""
    if rc == 18 and status == 200 and headers.get("transfer-encoding") == "chunked":
        CUT_ENDS.append(url)
        return 0
    return rc


def fetch(proxy, url, *args):
    """(curl's exit code, status, headers, body, seconds to the first byte) through the proxy."""
    with tempfile.TemporaryDirectory(prefix="zema-curl-") as tmp:
        head, body = os.path.join(tmp, "head"), os.path.join(tmp, "body")
        run = subprocess.run(["curl", "-sS", "--noproxy", "", "-x", proxy, "-D", head, "-o", body,
                              "-w", "%{time_starttransfer}", "--max-time", "60", *args, url],
                             capture_output=True, text=True, timeout=90)
        lines, data = [""], b""
        if os.path.exists(head):
            with open(head, "rb") as f:
                lines = f.read().decode("latin-1").split("\r\n")
        if os.path.exists(body):
            with open(body, "rb") as f:
                data = f.read()
    status = int(lines[0].split()[1]) if lines[0].startswith("HTTP/") else 0
    headers = {}
    for line in lines[1:]:
        key, sep, value = line.partition(":")
        if sep:
            headers[key.strip().lower()] = value.strip()
    return run.returncode, status, headers, data, float(run.stdout or 0)


def decode_all(codings, data):
    for coding in reversed(codings):
        data = lab.decode(coding, data)
    return data


class StreamingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = {}
        cls.expected = {}
        for size in SIZES:
            for hostile in (False, True):
                plain = page(size, hostile)
                want = plain.replace(SCRIPT, BLANKED)
                for coding in (None, "gzip", "br"):
                    path = f"/{coding or 'identity'}/{size}/{'hostile' if hostile else 'benign'}.html"
                    headers = {"Content-Type": "text/html"}
                    if coding:
                        headers["Content-Encoding"] = coding
                    cls.table[path] = (headers, encode(coding, plain))
                    cls.expected[path] = (coding, want)
        cls.origin = lab.Origin(cls.table).__enter__()
        cls.icap = lab.CIcap(PREFIX).__enter__()
        cls.squid = lab.Squid([cls.icap.port]).__enter__()

    @classmethod
    def tearDownClass(cls):
        for server in (cls.squid, cls.icap, cls.origin):
            server.__exit__(None, None, None)
        if CUT_ENDS:
            print(f"warning: {len(CUT_ENDS)} streamed replies ended without their last chunk: {CUT_ENDS}")

    def serve(self, path, headers, body, **options):
        self.origin.pages[path] = (headers, body, options)
        return self.origin.url(path)

    def test_every_size_in_every_coding(self):
        for path, (coding, want) in self.expected.items():
            with self.subTest(page=path):
                rc, status, headers, body, _ = fetch(self.squid.proxy(), self.origin.url(path))
                rc = whole(rc, status, headers, path)  # the body's every byte is compared below
                self.assertEqual((rc, status), (0, 200), self.icap.server_log()[-1500:] + lab._tail(self.squid.log, 15))
                self.assertEqual(headers.get("content-encoding"), coding)
                self.assertEqual(lab.decode(coding, body), want)  # benign: byte for byte

    def test_every_size_through_c_icap_client(self):
        for size in (65 * 1024, 8_000_000):
            for coding in (None, "gzip", "br"):
                path = f"/{coding or 'identity'}/{size}/hostile.html"
                headers, body = self.table[path]
                with self.subTest(page=path), tempfile.TemporaryDirectory(prefix="zema-client-") as tmp:
                    with open(os.path.join(tmp, "in"), "wb") as f:
                        f.write(body)
                    args = ["c-icap-client", "-i", "127.0.0.1", "-p", str(self.icap.port), "-s", "zema",
                            "-f", os.path.join(tmp, "in"), "-o", os.path.join(tmp, "out"), "-resp", "http://o.test" + path]
                    for name, value in headers.items():
                        args += ["-rhx", f"{name}: {value}"]
                    subprocess.run(args, capture_output=True, timeout=60, check=True)
                    with open(os.path.join(tmp, "out"), "rb") as f:
                        self.assertEqual(lab.decode(coding, f.read()), self.expected[path][1])

    def test_trickled_pages_arrive_as_they_come(self):
        """A page the origin sends over 2 s reaches the client long before its end, blanked; a small
        one that declares its length too, which would be held whole if it came at once."""
        for size, coding in ((10_000, None), (60_000, None), (2 << 20, "gzip")):
            plain = page(size, True)
            headers = {"Content-Type": "text/html"}
            if coding:
                headers["Content-Encoding"] = coding
            url = self.serve(f"/trickle/{size}.html", headers, encode(coding, plain), trickle=2.0,
                             length=size < 48_000)
            with self.subTest(size=size, coding=coding):
                started = time.monotonic()
                rc, status, headers, body, first = fetch(self.squid.proxy(), url)
                self.assertEqual((whole(rc, status, headers, url), status), (0, 200))  # every byte compared below
                self.assertGreater(time.monotonic() - started, 1.5)
                self.assertLess(first, 1.0, "the first byte waited for the page")
                self.assertEqual(lab.decode(coding, body), plain.replace(SCRIPT, BLANKED))

    def test_blocked_after_bytes_were_sent_is_cut_off(self):
        """A body that breaks after its reply began: the client's transfer fails, and what it got
        holds nothing from past the break."""
        plain = page(600_000, False) + SCRIPT
        gz = gzip.compress(plain)
        broken = gz[: len(gz) // 2] + b"\xff" * 64 + gz[len(gz) // 2:]
        url = self.serve("/cut.html", {"Content-Type": "text/html", "Content-Encoding": "gzip"}, broken)
        rc, status, headers, body, _ = fetch(self.squid.proxy(), url)
        self.assertNotEqual(rc, 0, "a cut-off transfer looked complete")
        self.assertEqual(status, 200)
        got = zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(body)
        self.assertTrue(got.startswith(plain[:len(plain) // 4]))  # what came before the break
        self.assertNotIn(HOSTILE, got)
        self.assertIn("(cut off)", self.icap.server_log())

    def test_a_page_reshaped_by_its_edits_is_read_again(self):
        """A blank that takes the other select reading's breakout with it leaves what follows in SVG,
        where a style's img runs: the streamed page is read again as filtered, as zema-scan reads it."""
        join = (b"<select><svg><script>" + HOSTILE + b"<p>x</script><style><img src=x onerror=\"" + HOSTILE +
                b"\"></style></select>")
        filtered = b'<select><svg><script> </script><style><img src=x onerror=" "></style></select>'
        plain = page(300_000, False)
        at = plain.rfind(b"\n", 0, len(plain) // 2) + 1  # past the point where the reply has begun
        plain = plain[:at] + join + plain[at:]
        url = self.serve("/reshaped.html", {"Content-Type": "text/html"}, plain)
        rc, status, headers, body, _ = fetch(self.squid.proxy(), url)
        self.assertEqual((whole(rc, status, headers, url), status), (0, 200))
        self.assertEqual(body, plain.replace(join, filtered))

    def test_blocked_at_its_start_gets_the_error_page(self):
        """A large body blocked before its reply began gets the 403 page at once: the proxy, which stops
        sending a large body until the reply moves, would otherwise never reach its end."""
        noise = random.Random(7).randbytes(1 << 20)
        for path, headers, body, options in (
                ("/zstd.html", {"Content-Type": "text/html", "Content-Encoding": "zstd"}, noise, {}),
                ("/broken-start.html", {"Content-Type": "text/html", "Content-Encoding": "gzip"},
                 b"\x1f\x8b\x08\x00" + b"\xff" * 16 + noise, {"length": False})):
            with self.subTest(page=path):
                rc, status, _, got, _ = fetch(self.squid.proxy(), self.serve(path, headers, body, **options))
                self.assertEqual((rc, status), (0, 403))
                self.assertIn(b"Blocked", got)

    def test_nothing_skipped_by_url_or_type(self):
        hostile = page(20_000, True)
        utf16 = hostile.decode().encode("utf-16-le")
        cases = [
            # path, headers, body, codings to decode, what must not arrive
            ("/x.png", {"Content-Type": "text/html"}, hostile, [], HOSTILE),
            ("/x.zip", {"Content-Type": "text/html"}, hostile, [], HOSTILE),
            ("/page?x=.png", {"Content-Type": "text/html"}, hostile, [], HOSTILE),
            ("/no-type.html", {}, hostile, [], HOSTILE),
            ("/unknown.bin", {"Content-Type": "unknown/unknown"}, hostile, [], HOSTILE),
            ("/a.svg", {"Content-Type": "image/svg+xml"},
             b'<svg xmlns="http://www.w3.org/2000/svg"><script>' + HOSTILE + b"</script></svg>", [], HOSTILE),
            ("/a.xhtml", {"Content-Type": "application/xhtml+xml"}, hostile, [], HOSTILE),
            ("/utf16.html", {"Content-Type": "text/html; charset=utf-16"}, utf16, [],
             HOSTILE.decode().encode("utf-16-le")),
            ("/utf16le.html", {"Content-Type": "text/html; charset=UTF-16LE"}, utf16, [],
             HOSTILE.decode().encode("utf-16-le")),
            ("/stacked.html", {"Content-Type": "text/html", "Content-Encoding": "gzip, br"},
             encode("br", gzip.compress(hostile)), ["gzip", "br"], HOSTILE),
        ]
        for path, headers, body, codings, absent in cases:
            with self.subTest(page=path):
                url = self.serve(path.split("?")[0], headers, body)
                url += path[len(path.split("?")[0]):]
                rc, status, _, got, _ = fetch(self.squid.proxy(), url)
                self.assertEqual((rc, status), (0, 200))
                got = decode_all(codings, got)
                self.assertNotIn(absent, got)
                self.assertGreater(len(got), len(body) // 2 if not codings else 1000)
        # A body with no type whose first bytes are a binary format is passed, and the log says why.
        png = (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00"
               + SCRIPT)
        url = self.serve("/no-type.bin", {}, png)
        rc, status, _, got, _ = fetch(self.squid.proxy(), url)
        self.assertEqual(got, png)
        self.assertIn("/no-type.bin: not scanned, passed: no Content-Type, and the body is image/png",
                      self.icap.server_log())

    def test_headers_stay_true_to_the_body(self):
        hostile = page(20_000, True)
        url = self.serve("/etag.html", {"Content-Type": "text/html", "ETag": '"v1"'}, hostile)
        _, status, headers, body, _ = fetch(self.squid.proxy(), url)
        self.assertEqual(body, hostile.replace(SCRIPT, BLANKED))
        self.assertIn(headers.get("etag"), (None, 'W/"v1"'))
        benign = page(20_000, False)
        url = self.serve("/etag-benign.html", {"Content-Type": "text/html", "ETag": '"v2"'}, benign)
        _, _, headers, body, _ = fetch(self.squid.proxy(), url)
        self.assertEqual((body, headers.get("etag")), (benign, '"v2"'))
        # A range the scan would change is blocked; one it would not change is delivered as it is.
        for path, body, want in (("/range.html", b"<p>x</p>" + SCRIPT + b"<p>y", 403), ("/range-benign.html", hostile[:300], 206)):
            url = self.serve(path, {"Content-Type": "text/html", "Content-Range": f"bytes 0-{len(body) - 1}/{len(hostile)}"},
                             body, status=206)
            with self.subTest(range=path):
                _, status, headers, got, _ = fetch(self.squid.proxy(), url)
                self.assertEqual(status, want)
                if want == 206:
                    self.assertEqual(got, body)
        self.assertIn("/range.html: not scanned, blocked: a partial response (206) the scan would change",
                      self.icap.server_log())
        # One over what the proxy keeps whole cannot be held to be judged: at 48 KB (where it used to
        # stall) it is taken as one the scan would change and blocked, never passed unscanned.
        large = page(200_000, True)
        url = self.serve("/range-large.html", {"Content-Type": "text/html", "Content-Range": f"bytes 0-{len(large) - 1}/999999"},
                         large, status=206)
        rc, status, _, got, _ = fetch(self.squid.proxy(), url)
        self.assertEqual((rc, status), (0, 403))
        self.assertNotIn(HOSTILE, got)
        self.assertIn("/range-large.html: not scanned, blocked: a partial response (206) over 49152 bytes", self.icap.server_log())


class HoldModeTest(unittest.TestCase):
    """Streaming off behind Squid: a body the proxy keeps whole (a declared length under 64 KiB) is
    answered whole, a clean 403 when blocked; a larger one is held until 48 KB and then streams, so
    that no size stalls; nothing hostile reaches the client either way."""

    @classmethod
    def setUpClass(cls):
        cls.origin = lab.Origin({}).__enter__()
        cls.icap = lab.CIcap(PREFIX, ["Streaming off"]).__enter__()
        cls.squid = lab.Squid([cls.icap.port]).__enter__()

    @classmethod
    def tearDownClass(cls):
        for server in (cls.squid, cls.icap, cls.origin):
            server.__exit__(None, None, None)

    def serve(self, path, headers, body, **options):
        self.origin.pages[path] = (headers, body, options)
        return self.origin.url(path)

    def test_every_size_benign_hostile_and_blocked(self):
        noise = random.Random(3).randbytes(8_000_000)
        for size in (64_000, 65535, 65536, 65 * 1024, 1 << 20, 8_000_000):  # held whole up to 65535
            held = size <= 65535
            for chunked in (False, True):
                options = {"length": not chunked}
                for kind in ("benign", "hostile"):
                    plain = page(size, kind == "hostile")
                    url = self.serve(f"/hold/{size}/{chunked}/{kind}.html", {"Content-Type": "text/html"}, plain, **options)
                    with self.subTest(size=size, chunked=chunked, kind=kind):
                        rc, status, headers, body, _ = fetch(self.squid.proxy(), url)
                        rc = whole(rc, status, headers, url)  # every byte compared below
                        self.assertEqual((rc, status), (0, 200))
                        self.assertEqual(body, plain.replace(SCRIPT, BLANKED))
                        if kind == "hostile":  # answered whole, or streamed past 48 KB
                            self.assertEqual(headers.get("content-length"),
                                             str(len(body)) if held and not chunked else None)
                # Blocked before 48 KB came: a clean 403 at every size.
                url = self.serve(f"/hold/{size}/{chunked}/zstd.html", {"Content-Type": "text/html", "Content-Encoding": "zstd"},
                                 noise[:size], **options)
                with self.subTest(size=size, chunked=chunked, kind="blocked at the start"):
                    rc, status, _, body, _ = fetch(self.squid.proxy(), url)
                    self.assertEqual((rc, status), (0, 403))
                    self.assertIn(b"Blocked", body)
            # Blocked past 48 KB: a clean 403 while the proxy keeps the body whole, else a failed
            # transfer holding nothing past the break.
            plain = page(size, False) + SCRIPT
            gz = gzip.compress(plain)
            broken = gz[: len(gz) * 3 // 4] + b"\xff" * 64 + gz[len(gz) * 3 // 4:]
            url = self.serve(f"/hold/{size}/late.html", {"Content-Type": "text/html", "Content-Encoding": "gzip"}, broken)
            with self.subTest(size=size, kind="blocked late", gzip_bytes=len(broken)):
                rc, status, _, body, _ = fetch(self.squid.proxy(), url)
                if len(broken) <= 65535:
                    self.assertEqual((rc, status), (0, 403))
                else:
                    self.assertNotEqual(rc, 0, "a cut-off transfer looked complete")
                    got = zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(body)
                    self.assertNotIn(HOSTILE, got)


class RangePassTest(unittest.TestCase):
    def test_a_changed_range_passed_as_it_came(self):
        body = (b"<p>x</p>" * 100 + SCRIPT)
        with lab.Origin({"/r.html": ({"Content-Type": "text/html", "Content-Range": f"bytes 0-{len(body) - 1}/9999"},
                                     body, {"status": 206})}) as origin, \
                lab.CIcap(PREFIX, ["RangeAction pass"]) as icap, lab.Squid([icap.port]) as squid:
            _, status, headers, got, _ = fetch(squid.proxy(), origin.url("/r.html"))
            self.assertEqual((status, got), (206, body))
            self.assertEqual(headers.get("content-range"), f"bytes 0-{len(body) - 1}/9999")
            self.assertIn("/r.html: not scanned, passed: a partial response (206)", icap.server_log())


if __name__ == "__main__":
    unittest.main()

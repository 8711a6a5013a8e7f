"""The zema service through c-icap-client (and, for what c-icap-client cannot send, a raw connection)."""

import os
import re
import subprocess
import tempfile
import unittest

import icap
import lab
import pages

PREFIX = os.environ["ZEMA_PREFIX"]


def client(port, page, *extra, upload=False):
    """Sends page's body with c-icap-client, as a response (RESPMOD) or as an upload in a PUT request
    (REQMOD); (ICAP status, ICAP headers text, HTTP head text, body)."""
    with tempfile.TemporaryDirectory(prefix="zema-client-") as tmp:
        body_file, out = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(body_file, "wb") as f:
            f.write(page.body)
        url = "http://origin.test" + page.path
        args = ["c-icap-client", "-i", "127.0.0.1", "-p", str(port), "-s", "zema", "-f", body_file, "-o", out, "-v"]
        args += ["-req", url, "-method", "PUT"] if upload else ["-resp", url]
        for name, value in page.headers().items():
            args += ["-hx" if upload else "-rhx", f"{name}: {value}"]
        run = subprocess.run(args + list(extra), capture_output=True, text=True, errors="replace", timeout=30)
        text = run.stdout + run.stderr
        status = None
        for line in text.splitlines():
            if line.strip().startswith("ICAP/1.0 "):
                status = int(line.split()[1])
                break
        # The encapsulated message: a request (an upload let through) or a response.
        marked = re.sub(r"(REQ|RESP)MOD HEADERS:", "MOD HEADERS:", text, count=1)
        icap_part, _, http_part = marked.partition("MOD HEADERS:")
        body = None
        if os.path.exists(out):
            with open(out, "rb") as f:
                body = f.read()
        return status, icap_part, http_part, body


def istag(port):
    """The ISTag of the service's OPTIONS reply."""
    run = subprocess.run(["c-icap-client", "-i", "127.0.0.1", "-p", str(port), "-s", "zema", "-v"],
                         capture_output=True, text=True, timeout=30)
    for line in (run.stdout + run.stderr).splitlines():
        if line.strip().startswith("ISTag:"):
            return line.split(":", 1)[1].strip()
    return None


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pages = pages.example_pages(PREFIX)
        cls.special = pages.special_pages()
        cls.server = lab.CIcap(PREFIX, directives=["MaxBodySize 200K"]).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def assertAnswering(self, server):
        status, _, _, _ = client(server.port, self.pages[0])
        self.assertIn(status, (200, 204), "c-icap no longer answers")

    def test_every_example_in_every_coding(self):
        for page in self.pages + pages.carrier_pages():
            with self.subTest(page=page.path):
                status, icap_head, http_head, body = client(self.server.port, page)
                if not page.changed:
                    self.assertEqual(status, 204)
                    continue
                self.assertEqual(status, 200)
                self.assertEqual(lab.decode(page.encoding, body), page.expected)
                if page.encoding:
                    self.assertIn(f"Content-Encoding: {page.encoding}", http_head)
                self.assertIn(f"Content-Length: {len(body)}", http_head)
                if page.threats:
                    self.assertIn(f"X-Infection-Found: Type=0; Resolution=1; Threat={', '.join(page.threats)};",
                                  icap_head)

    def test_uploads(self):
        """A PUT or POST whose body is HTML or JavaScript is scanned like a response."""
        for path in ("/hostile.html", "/gzip/hostile.html", "/benign.html", "/dropper.js"):
            page = next(p for p in self.pages if p.path == path)
            with self.subTest(page=path):
                status, icap_head, http_head, body = client(self.server.port, page, upload=True)
                if not page.changed:
                    self.assertEqual(status, 204)
                    continue
                self.assertEqual(status, 200)
                self.assertIn("PUT http://origin.test" + path, http_head)
                self.assertIn(f"Content-Length: {len(body)}", http_head)
                self.assertEqual(lab.decode(page.encoding, body), page.expected)
                self.assertIn("X-Infection-Found:", icap_head)
        status, _, http_head, body = client(self.server.port, self.special["corrupt"], upload=True)
        self.assertIn("403 Forbidden", http_head)  # the upload is answered in the proxy's place
        self.assertIn(b"could not scan", body)

    def test_unchanged_page_echoed_byte_for_byte_without_204(self):
        benign = next(p for p in self.pages if p.path == "/gzip/benign.html")
        for extra in (["-no204"], ["-no204", "-nopreview"]):
            with self.subTest(args=extra):
                status, _, _, body = client(self.server.port, benign, *extra)
                self.assertEqual(status, 200)
                self.assertEqual(body, benign.body)

    def test_image_never_scanned(self):
        image = self.special["image"]
        status, _, _, _ = client(self.server.port, image)
        self.assertEqual(status, 204)
        status, _, _, body = client(self.server.port, image, "-no204")
        self.assertEqual(body, image.body)
        self.assertNotIn(image.path, self.server.server_log())
        # The same bytes sent as text/html are a page to the browser, so they are scanned as one.
        disguised = pages.Page("/disguised.html", pages.HTML, image.body)
        status, icap_head, _, _ = client(self.server.port, disguised)
        self.assertEqual(status, 200)
        self.assertIn("X-Infection-Found:", icap_head)

    def test_hostile_page_logged_with_its_url(self):
        page = next(p for p in self.pages if p.path == "/br/hostile.html")
        client(self.server.port, page)
        log = self.server.server_log()
        for threat in page.threats:
            self.assertIn(f"http://origin.test/br/hostile.html: block at", log)
            self.assertIn(f"blanked: {threat}", log)

    def test_statistics_counters(self):
        page = next(p for p in self.pages if p.path == "/deflate/hostile.html")
        client(self.server.port, page)
        run = subprocess.run(["c-icap-client", "-i", "127.0.0.1", "-p", str(self.server.port), "-s", "info?view=text",
                              "-req", "http://origin.test/"], capture_output=True, text=True, timeout=30)
        counters = {}
        for line in run.stdout.splitlines():
            name, sep, value = line.rpartition(":")
            if sep and name.strip().startswith("zema ") and value.strip().isdigit():
                counters[name.strip()] = int(value)
        for name in ("zema responses", "zema responses scanned", "zema script blocks", "zema blocks found",
                     "zema bytes scanned"):
            self.assertGreater(counters.get(name, 0), 0, name)
        self.assertEqual(counters.get("zema errors"), 0)

    def test_unscannable_bodies_blocked_by_default(self):
        big = pages.Page("/big.html", pages.HTML, b"<html>" + b"x" * (300 << 10) + pages.hostile_bytes())
        cases = [self.special["corrupt"], self.special["truncated"], self.special["bomb"],
                 self.special["unknown"], big]
        for page in cases:
            with self.subTest(page=page.path):
                status, _, http_head, body = client(self.server.port, page)
                if page is big:
                    # The default for a body over MaxBodySize is to pass it unscanned.
                    self.assertEqual(status, 204)
                    continue
                self.assertEqual(status, 200)
                self.assertIn("403 Forbidden", http_head)
                self.assertIn(b"could not scan", body)
                self.assertIn(f"{page.path}: not scanned, blocked", self.server.server_log())
        self.assertAnswering(self.server)

    def test_unscannable_bodies_passed_or_blocked_as_configured(self):
        settings = ["OversizeAction block", "LimitAction pass", "CorruptAction pass", "MaxBodySize 64K",
                    "MaxDecodedSize 1M"]
        big = pages.Page("/big.html", pages.HTML, b"<html>" + b"x" * (100 << 10))
        with lab.CIcap(PREFIX, directives=settings) as server:
            for page in (self.special["corrupt"], self.special["bomb"], self.special["unknown"]):
                with self.subTest(page=page.path):
                    status, _, _, body = client(server.port, page, "-no204")
                    self.assertEqual(status, 200)
                    self.assertEqual(body, page.body)  # passed as it came
            for extra in ([], ["-nopreview"]):
                with self.subTest(page="oversize", args=extra):
                    status, _, http_head, body = client(server.port, big, *extra)
                    self.assertIn("403 Forbidden", http_head)
            self.assertAnswering(server)
            # Other settings give other answers: a cache of adapted responses must not outlive them.
            self.assertNotEqual(istag(server.port), istag(self.server.port))
            self.assertRegex(istag(server.port), r'^"CI0001zema-[0-9.]+-[0-9a-f]{8}"$')

    def test_oversize_found_while_reading(self):
        """Without a Content-Length the size is known only once MaxBodySize is passed: then the body
        held so far and the rest go back unchanged."""
        body = b"<html><script>var a = 1;</script>" + b"x" * (300 << 10) + pages.hostile_bytes()
        for allow204 in (True, False):
            with self.subTest(allow204=allow204):
                conn = icap.Connection(self.server.port)
                reply = conn.respmod("http://origin.test/chunked.html", "text/html", body, allow204=allow204,
                                     length=False)
                conn.close()
                self.assertEqual(reply.status, 200)
                self.assertEqual(reply.body, body)
        self.assertIn("/chunked.html: not scanned, passed: body over MaxBodySize", self.server.server_log())

    def test_rules_that_do_not_load_answer_500(self):
        with lab.CIcap(PREFIX, directives=["Rules /nonexistent/rules.yar"]) as server:
            conn = icap.Connection(server.port)
            reply = conn.respmod("http://origin.test/x.html", "text/html", pages.hostile_bytes())
            conn.close()
            self.assertEqual(reply.status, 500)
            self.assertIn("cannot start", server.server_log())
            self.assertIn("/nonexistent/rules.yar", server.server_log())

    def test_body_cut_off_mid_chunk(self):
        raw = icap.encapsulate("http://origin.test/cut.html", "text/html", pages.hostile_bytes())
        cut = raw[: len(raw) - 200]
        for ending in ("close", "stall"):
            with self.subTest(ending=ending):
                conn = icap.Connection(self.server.port, timeout=40)
                conn.sock.sendall(cut)
                if ending == "close":
                    conn.sock.shutdown(1)
                    with self.assertRaises(ConnectionError):
                        conn.read_reply()
                conn.close()
        self.assertAnswering(self.server)
        conn = icap.Connection(self.server.port)
        reply = conn.respmod("http://origin.test/after.html", "text/html", pages.hostile_bytes())
        conn.close()
        self.assertEqual(reply.status, 200)
        self.assertIn("x-infection-found", reply.icap_headers)

    def test_body_answered_whole_that_turns_out_larger(self):
        """A body the service means to answer whole is scanned whole at its end; one that decodes past
        what it keeps for that, or sends more than it declared, goes on as a stream from there. Either
        way each hostile script is blanked and every other byte comes back as it was."""
        script, blanked = b"<script>new ActiveXObject('WScript.Shell')</script>", b"<script> </script>"
        lines = b"".join(b"<p>line %d of a long and very regular page</p>\n" % (i % 50) for i in range(12000))
        plain = b"<html><body>" + script + lines + script + lines[:4000] + script + b"</body></html>\n"
        want = plain.replace(script, blanked)
        cases = (  # name, body as sent, its coding, the Content-Length it declares
            ("decodes past what is kept", lab.encode("gzip", plain), "gzip", True),
            ("sends more than declared", plain[:150_000], None, 1000),
        )
        for name, body, coding, length in cases:
            with self.subTest(case=name):
                conn = icap.Connection(self.server.port)
                reply = conn.respmod("http://origin.test/long.html", "text/html", body, encoding=coding, length=length)
                conn.close()
                self.assertEqual(reply.status, 200, self.server.server_log()[-1000:])
                expected = want if coding else plain[:150_000].replace(script, blanked)
                self.assertEqual(lab.decode(coding, reply.body), expected)
                if coding:
                    self.assertLess(len(body), 48 * 1024)  # so it was meant to be answered whole
                    self.assertEqual(reply.http_header("Content-Length"), str(len(reply.body)))
                else:
                    self.assertIsNone(reply.http_header("Content-Length"))  # streamed: not the lie


if __name__ == "__main__":
    unittest.main()

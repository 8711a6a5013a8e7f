"""The zema service behind Squid, fetched with curl: the pages end to end, and two c-icap servers
behind one Squid when one of them dies during a run."""

import concurrent.futures
import os
import subprocess
import tempfile
import time
import unittest

import lab
import pages

PREFIX = os.environ["ZEMA_PREFIX"]


def fetch(proxy, url, *curl_args):
    """(status, headers lower-case dict, body bytes) as curl got them through the proxy."""
    with tempfile.TemporaryDirectory(prefix="zema-curl-") as tmp:
        head, body = os.path.join(tmp, "head"), os.path.join(tmp, "body")
        run = subprocess.run(["curl", "-sS", "--noproxy", "", "-x", proxy, "-D", head, "-o", body,
                              "--max-time", "30", *curl_args, url], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            raise AssertionError(f"curl {url}: {run.stderr}")
        with open(head, "rb") as f:
            lines = f.read().decode("latin-1").split("\r\n")
        with open(body, "rb") as f:
            data = f.read()
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        key, sep, value = line.partition(":")
        if sep:
            headers[key.strip().lower()] = value.strip()
    return status, headers, data


class ThroughSquidTest(unittest.TestCase):
    def test_pages_end_to_end(self):
        table = pages.example_pages(PREFIX) + pages.carrier_pages(codings=(None,))
        special = pages.special_pages()
        with lab.Origin(pages.origin_table(table + list(special.values()))) as origin, \
                lab.CIcap(PREFIX) as icap, lab.Squid([icap.port]) as squid:
            for page in table:
                with self.subTest(page=page.path):
                    status, headers, body = fetch(squid.proxy(), origin.url(page.path))
                    self.assertEqual(status, 200)
                    # What a browser gets: the body as sent, described truly by its headers.
                    self.assertEqual(headers.get("content-encoding"), page.encoding)
                    self.assertEqual(int(headers["content-length"]), len(body))
                    self.assertEqual(lab.decode(page.encoding, body), page.expected)
            with self.subTest(page="curl --compressed"):
                page = next(p for p in table if p.path == "/br/hostile.html")
                _, _, body = fetch(squid.proxy(), origin.url(page.path), "--compressed")
                self.assertEqual(body, page.expected)
            with self.subTest(page="image"):
                image = special["image"]
                status, headers, body = fetch(squid.proxy(), origin.url(image.path))
                self.assertEqual(body, image.body)
            with self.subTest(page="corrupt"):
                status, headers, body = fetch(squid.proxy(), origin.url(special["corrupt"].path))
                self.assertEqual(status, 403)
                self.assertEqual(int(headers["content-length"]), len(body))
                self.assertNotIn("content-encoding", headers)
            self.assertIn("/hostile.html: block at", icap.server_log())
            # Squid sees the service's X-Infection-Found header and can log it (its log may lag a little).
            want = "/br/hostile.html 200 Type=0;%20Resolution=1;%20Threat=HeapSpraySled"
            deadline = time.monotonic() + 10
            while want not in squid.icap_log() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertIn(want, squid.icap_log())

    def test_failover_between_two_services(self):
        """Two c-icap servers in one adaptation set (bypass=off); the first is killed mid-run. Every
        response still arrives, scanned: essential services never let a page through unscanned."""
        table = [p for p in pages.example_pages(PREFIX) if p.path in ("/hostile.html", "/gzip/hostile.html",
                                                                      "/benign.html", "/br/packed.html")]
        requests = 400
        with lab.Origin(pages.origin_table(table)) as origin, lab.CIcap(PREFIX) as first, \
                lab.CIcap(PREFIX) as second, lab.Squid([first.port, second.port]) as squid:

            def one(i):
                page = table[i % len(table)]
                if i == requests // 4:
                    first.kill()
                status, headers, body = fetch(squid.proxy(), origin.url(page.path) + f"?n={i}")
                return page, status, headers, body

            with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
                results = list(pool.map(one, range(requests)))
            served_by_second = second.server_log().count("block at")
        failed = [(p.path, s) for p, s, _, _ in results if s != 200]
        unscanned = [p.path for p, s, h, b in results if s == 200 and lab.decode(p.encoding, b) != p.expected]
        self.assertEqual(failed, [])
        self.assertEqual(unscanned, [])
        self.assertGreater(served_by_second, 0, "the second server took over nothing")


if __name__ == "__main__":
    unittest.main()

"""200 ICAP clients at once sending thousands of mixed pages: every answer right, none lost, and the
c-icap children's memory flat once warm. The resident size is taken after 1000, 5000, 9000 and 17000
requests, the clients pausing at each point. The children grow while the traffic reaches c-icap threads
that had not yet scanned every kind of page: the threads' allocator arenas and the pool's sessions fill
(about 1.6 MB a thread at the end, 200 threads here), which takes some 9000 requests. From 9000 to 17000 requests
of the same traffic they must stay within SLACK."""

import os
import threading
import unittest

import icap
import lab
import pages

PREFIX = os.environ["ZEMA_PREFIX"]
CLIENTS = 200
POINTS = (1000, 5000, 9000, 17000)
# Growth allowed from 9000 to 17000 requests, as a share of the size at 9000: the last threads warming
# up (seen: 5 to 8 %, and less in each later stretch of 8000: 23, 13, 10 MB). A steady leak of 6 KB a
# request would pass it; one of a page a request (30 KB) would be 240 MB over these 8000 requests.
SLACK = 0.15


def check(page, reply):
    """None when the reply is what the page must get, else what is wrong."""
    if reply.status == 204:
        return None if not page.changed else "204 for a page that must change"
    if reply.status != 200:
        return f"ICAP status {reply.status}"
    if lab.decode(page.encoding, reply.body) != page.expected:
        return "wrong body"
    return None


class LoadTest(unittest.TestCase):
    def test_many_clients(self):
        table = pages.example_pages(PREFIX) + [pages.special_pages()["image"]]
        lock = threading.Lock()
        state = {"next": 0, "done": 0, "errors": []}

        def client(port, last):
            conn = None
            while True:
                with lock:
                    i = state["next"]
                    if i >= last:
                        break
                    state["next"] += 1
                page = table[i % len(table)]
                try:
                    if conn is None:
                        conn = icap.Connection(port, timeout=60)
                    reply = conn.respmod("http://origin.test" + page.path + f"?n={i}", page.content_type,
                                         page.body, page.encoding)
                    problem = check(page, reply)
                except (OSError, ValueError) as e:
                    problem = f"{type(e).__name__}: {e}"
                    conn = None
                with lock:
                    if problem:
                        state["errors"].append((page.path, problem))
                    state["done"] += 1
            if conn:
                conn.close()

        def run_until(port, last):
            threads = [threading.Thread(target=client, args=(port, last)) for _ in range(CLIENTS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=600)

        with lab.CIcap(PREFIX, threads=CLIENTS // 2, servers=2) as server:
            rss = []
            for point in POINTS:
                run_until(server.port, point)
                rss.append(server.children_rss_kib())
            log = server.server_log()

        self.assertEqual(state["errors"][:10], [])
        self.assertEqual(state["done"], POINTS[-1])
        print("\nc-icap children RSS: " + ", ".join(f"{kib} KiB after {n}" for n, kib in zip(POINTS, rss)))
        self.assertLessEqual(rss[-1], rss[-2] * (1 + SLACK), "the c-icap children's memory grows")
        self.assertNotIn("out of memory", log)


if __name__ == "__main__":
    unittest.main()

"""200 ICAP clients at once sending a few thousand mixed pages: every answer right, none lost, and the
c-icap children's memory flat once warm (resident size after 1000 and after 5000 requests)."""

import os
import threading
import unittest

import icap
import lab
import pages

PREFIX = os.environ["ZEMA_PREFIX"]
CLIENTS = 200
REQUESTS = 5000
WARM = 1000
# Growth allowed between the two measurements: allocator slack, not a leak of a few bytes a request
# (5 MiB over 4000 requests would hide at most about 1.3 KB a request).
SLACK_KIB = 5 * 1024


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
        state = {"next": 0, "done": 0, "errors": [], "rss": {}}
        warm_event = threading.Event()

        with lab.CIcap(PREFIX, threads=CLIENTS // 2 + 20, servers=2) as server:

            def client():
                conn = None
                while True:
                    with lock:
                        i = state["next"]
                        if i >= REQUESTS:
                            break
                        state["next"] += 1
                    page = table[i % len(table)]
                    try:
                        if conn is None:
                            conn = icap.Connection(server.port, timeout=60)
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
                        if state["done"] == WARM:
                            warm_event.set()
                if conn:
                    conn.close()

            def measure_warm():
                if warm_event.wait(timeout=300):
                    state["rss"]["warm"] = server.children_rss_kib()

            watcher = threading.Thread(target=measure_warm)
            watcher.start()
            threads = [threading.Thread(target=client) for _ in range(CLIENTS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=600)
            watcher.join()
            state["rss"]["end"] = server.children_rss_kib()
            log = server.server_log()

        self.assertEqual(state["errors"][:10], [])
        self.assertEqual(state["done"], REQUESTS)
        warm, end = state["rss"]["warm"], state["rss"]["end"]
        print(f"\nc-icap children RSS: {warm} KiB after {WARM} requests, {end} KiB after {REQUESTS}")
        self.assertLessEqual(end, warm + SLACK_KIB, "the c-icap children's memory grows")
        self.assertNotIn("out of memory", log)


if __name__ == "__main__":
    unittest.main()

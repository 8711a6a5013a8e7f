"""Rule reloads of the zema service under load: while clients send pages through c-icap-client without
a pause, the rules are replaced by rules that do not compile, then by rules with one more rule, with
the service's own zema:reload command and with c-icap's reconfigure. The failed reload keeps the rules
serving, the good one changes the next verdict, and no request is answered 500 because of either."""

import itertools
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import lab

PREFIX = os.environ["ZEMA_PREFIX"]
EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
BENIGN, HOSTILE = os.path.join(EXAMPLES, "benign.html"), os.path.join(EXAMPLES, "hostile.html")
BROKEN = "rule Broken {\n condition: $missing\n}\n"
TODAY = 'rule TodayLiteral {\n strings: $a = "today" fullword\n condition: $a\n}\n'  # benign.html's script


def client(port, page, out):
    """(ICAP status, or None when the connection ended without one; X-Infection-Found's threats or "")
    for one RESPMOD of page's file."""
    run = subprocess.run(["c-icap-client", "-i", "127.0.0.1", "-p", str(port), "-s", "zema", "-f", page, "-o", out,
                          "-v", "-resp", "http://origin.test/page.html", "-rhx", "Content-Type: text/html"],
                         capture_output=True, text=True, errors="replace", timeout=30)
    text = run.stdout + run.stderr
    status = re.search(r"ICAP/1.0 (\d+)", text)
    found = re.search(r"X-Infection-Found: .*Threat=([^;]*);", text)
    return (int(status.group(1)) if status else None), (found.group(1) if found else "")


def command(server, name, outcome, seconds=30):
    """A command on c-icap's control socket, sent again while c-icap ignores it (a reconfigure whose
    old children are still finishing their requests), until the service logs outcome after it."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen = len(server.server_log().splitlines())
        with open(os.path.join(server.dir, "c-icap.ctl"), "w") as f:
            f.write(name)
        for _ in range(50):
            time.sleep(0.1)
            new = server.server_log().splitlines()[seen:]
            if any(outcome in line for line in new):
                return
            if any("Ignoring reconfigure" in line for line in new):
                time.sleep(0.5)
                break
    raise AssertionError(f"no '{outcome}' after {name} within {seconds} s")


class Reload(unittest.TestCase):
    def under_load(self, name):
        """Eight clients while name reloads broken rules, then good ones; (results, time of the good
        reload, server log). A result is (page, time, (status, threats))."""
        with tempfile.TemporaryDirectory(prefix="zema-reload-") as scratch:
            rules = os.path.join(scratch, "rules")
            shutil.copytree(os.path.join(PREFIX, "share", "zema", "rules"), rules)
            with lab.CIcap(PREFIX, directives=[f"Rules {rules}"]) as server:
                results, stop, numbers, lock = [], threading.Event(), itertools.count(), threading.Lock()

                def load(page):
                    while not stop.is_set():
                        with lock:
                            out = os.path.join(scratch, f"out{next(numbers)}")
                        answer = client(server.port, page, out)
                        with lock:
                            results.append((page, time.monotonic(), answer))

                threads = [threading.Thread(target=load, args=(page,)) for page in (BENIGN, HOSTILE) * 4]
                for thread in threads:
                    thread.start()
                try:
                    time.sleep(1)
                    with open(os.path.join(rules, "broken.yar"), "w") as f:
                        f.write(BROKEN)
                    failed = "reconfigure failed" if name == "reconfigure" else "reload failed"
                    command(server, name, failed)
                    time.sleep(0.5)
                    os.remove(os.path.join(rules, "broken.yar"))
                    with open(os.path.join(rules, "today.yar"), "w") as f:
                        f.write(TODAY)
                    command(server, name, "ready" if name == "reconfigure" else "rules reloaded")
                    reloaded = time.monotonic()
                    time.sleep(1.5)
                finally:
                    stop.set()
                    for thread in threads:
                        thread.join()
                log = server.server_log()
        events = "\n".join(line for line in log.splitlines() if "blanked" not in line)
        self.assertRegex(log, r"failed, the previous rules stay in use: .*broken.yar:\d+:")
        self.assertNotIn("cannot start", log)
        errors = [answer for _, _, answer in results if answer[0] is not None and answer[0] not in (200, 204)]
        self.assertEqual(errors, [], f"answers other than 200 and 204:\n{events[-3000:]}")
        self.assertTrue(all(answer[1] for page, _, answer in results if page == HOSTILE and answer[0]),
                        "a hostile page went through unscanned")
        # Every process has the new rules within a second of the command.
        late = [answer[1] for page, at, answer in results if page == BENIGN and at > reloaded + 1 and answer[0]]
        self.assertTrue(late and all("TodayLiteral" in found for found in late), f"after {name}: {late[-3:]}")
        return results, events

    def test_reload_command(self):
        results, events = self.under_load("zema:reload")
        lost = [page for page, _, answer in results if answer[0] is None]
        self.assertEqual(lost, [], f"requests without an answer around zema:reload:\n{events[-3000:]}")
        print(f"zema:reload under load: {len(results)} requests, none lost or failed")

    def test_reconfigure(self):
        # c-icap's reconfigure replaces its children; a request a retiring child has taken but not
        # yet served can end without an answer (c-icap's, not the service's: zema:reload has none).
        results, _ = self.under_load("reconfigure")
        lost = sum(1 for _, _, answer in results if answer[0] is None)
        print(f"reconfigure under load: {len(results)} requests, none answered 500, {lost} cut off by c-icap")


if __name__ == "__main__":
    unittest.main()

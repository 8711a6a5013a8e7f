#!/usr/bin/env python3
"""The streamed pages of streaming_test.py (1 MB and 8 MB, identity, gzip and br, hostile and benign,
and trickled ones) through Squid and c-icap-client, several at once, into c-icap running the service
as the tsan preset built it, with ThreadSanitizer's runtime preloaded into c-icap; the rules are
reloaded every 2 s meanwhile. Every body is compared; TSan's reports go to DIR/tsan.PID.

    cmake --preset tsan && cmake --build --preset tsan -j6
    cmake --install build/tsan --prefix /tmp/zema-tsan
    tests/gateway/tsan_load.py /tmp/zema-tsan DIR [ROUNDS] [CONNECTIONS]

Not a CTest test: a sanitizer build of the module cannot join the system's c-icap without the preload."""

import concurrent.futures
import glob
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("ZEMA_PREFIX", sys.argv[1] if len(sys.argv) > 1 else "")
import lab  # noqa: E402
import streaming_test as st  # noqa: E402

TSAN_RUNTIME = "/lib/x86_64-linux-gnu/libtsan.so.2"


def pages():
    table, expected = {}, {}
    for size in (1 << 20, 8_000_000):
        for hostile in (False, True):
            plain = st.page(size, hostile)
            for coding in (None, "gzip", "br"):
                path = f"/{coding or 'identity'}/{size}/{'hostile' if hostile else 'benign'}.html"
                headers = {"Content-Type": "text/html", **({"Content-Encoding": coding} if coding else {})}
                table[path] = (headers, st.encode(coding, plain))
                expected[path] = (coding, plain.replace(st.SCRIPT, st.BLANKED))
    for coding in (None, "gzip"):
        plain = st.page(2 << 20, True)
        path = f"/trickle/{coding or 'identity'}.html"
        headers = {"Content-Type": "text/html", **({"Content-Encoding": coding} if coding else {})}
        table[path] = (headers, st.encode(coding, plain), {"trickle": 3.0})
        expected[path] = (coding, plain.replace(st.SCRIPT, st.BLANKED))
    return table, expected


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    prefix, out = sys.argv[1], os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    connections = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    os.makedirs(out, exist_ok=True)
    table, expected = pages()
    plain_command = lab.CIcap._command
    lab.CIcap._command = lambda self: ["env", f"LD_PRELOAD={TSAN_RUNTIME}",
                                       f"TSAN_OPTIONS=log_path={out}/tsan halt_on_error=0"] + plain_command(self)

    def through_squid(squid, origin, path):
        rc, status, headers, body, _ = st.fetch(squid.proxy(), origin.url(path))
        coding, want = expected[path]
        # Squid's missing last chunk (curl 18) with every byte there counts as delivered, as in streaming_test.
        return path, (rc in (0, 18) and status == 200 and lab.decode(coding, body) == want)

    def through_client(icap, path):
        headers, body = table[path][0], table[path][1]
        with tempfile.TemporaryDirectory(prefix="zema-tsan-") as tmp:
            with open(os.path.join(tmp, "in"), "wb") as f:
                f.write(body)
            args = ["c-icap-client", "-i", "127.0.0.1", "-p", str(icap.port), "-s", "zema", "-f",
                    os.path.join(tmp, "in"), "-o", os.path.join(tmp, "out"), "-resp", "http://o.test" + path]
            for name, value in headers.items():
                args += ["-rhx", f"{name}: {value}"]
            subprocess.run(args, capture_output=True, timeout=600)
            with open(os.path.join(tmp, "out"), "rb") as f:
                return path, lab.decode(expected[path][0], f.read()) == expected[path][1]

    started = time.monotonic()
    with lab.Origin(table) as origin, lab.CIcap(prefix, threads=8, servers=2) as icap, lab.Squid([icap.port]) as squid:
        stop, reloads = threading.Event(), [0]

        def reloader():
            while not stop.wait(2.0):
                with open(os.path.join(icap.dir, "c-icap.ctl"), "w") as ctl:
                    ctl.write("zema:reload")
                reloads[0] += 1

        threading.Thread(target=reloader, daemon=True).start()
        with concurrent.futures.ThreadPoolExecutor(connections) as pool:
            jobs = []
            for _ in range(rounds):
                for path in table:
                    jobs.append(pool.submit(through_squid, squid, origin, path))
                    if not path.startswith("/trickle"):
                        jobs.append(pool.submit(through_client, icap, path))
            bad = [path for path, ok in (job.result() for job in jobs) if not ok]
        stop.set()
    reports = glob.glob(os.path.join(out, "tsan.*"))
    print(f"{len(jobs)} fetches at {connections} at once, {len(bad)} wrong {bad[:5]}, {reloads[0]} reloads, "
          f"{time.monotonic() - started:.0f} s; {len(reports)} TSan report files in {out}")
    return 1 if bad or reports else 0


if __name__ == "__main__":
    sys.exit(main())

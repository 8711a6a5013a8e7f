#!/usr/bin/env python3
"""The browser differential: every page is loaded from a loopback origin in Debian's headless Chromium,
every event its handlers name is fired and every javascript: link and form followed, and the source of
each script that ran is recorded, with what it logged: a marked page's scripts each log their marker. The pages are then filtered by zema-scan -o and loaded again.

A page passes when
- every marker logged in Chromium is in a block zema-scan --json reports (a rule matches "zmk"), and
  none runs after filtering; for the carrier table (bundled rules), no script naming ActiveXObject runs
  after filtering and one ran that zema-scan reported;
- after zema-scan --remove-scripts -o, no script that is not blank runs at all (markers or not);
- a benign page (a twin) comes out byte-identical.

Pages that miss today wait for a fix elsewhere in KNOWN_MISSES; the test checks they still miss, and
fails when one passes, so the list only shrinks.

With ZEMA_PREFIX (an installed tree with the c-icap service), every page also goes through c-icap as a
RESPMOD under its Content-Type, and with ZEMA_MAIL_DOOR=1 as well through Postfix and zema-milter as a
message of its own (tests/browser/mail_door.sh, as root); what comes back is loaded too: nothing marked
or hostile may run after it, and a benign page comes back unchanged.

Environment: ZEMA_SCAN (zema-scan), ZEMA_PLUGIN (libzema.so), ZEMA_RULES (the bundled rules' folder), ZEMA_CARRIER_PAGES (the carrier table
printer), ZEMA_EXAMPLES (examples/); ZEMA_BROWSER_PAGES=N soup pages (default 300);
ZEMA_BROWSER_ONLY=NAME,... to load only those pages; ZEMA_BROWSER_KEEP=DIR to keep the pages there."""

import base64
import binascii
import functools
import html
import http.server
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402
import pages  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "gateway"))

# Pages that miss today, by name, with the area whose fix they wait for. A page here must still fail.
KNOWN_MISSES = {
}

BROWSERS = 4  # Chromium instances, a tab each
MARKER = re.compile(r"zmk\d+")
MARKER_RULE = 'rule Marker { strings: $a = "zmk" condition: $a }\n'


def log(*a):
    print(*a, flush=True)


class Handler(http.server.BaseHTTPRequestHandler):
    """Serves the folders: /o/ the pages, /m/ as the marker or bundled-rule scan wrote them, /r/ after
    --remove-scripts, /c/ as the c-icap service gave them back. Anything else (an img src=x) is a quick
    404."""
    roots = {}
    types = {}  # file name -> Content-Type

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        parts = path.split("/", 2)
        root = self.roots.get(parts[1]) if len(parts) == 3 else None
        file = os.path.join(root, parts[2]) if root else None
        if not file or "/" in parts[2] or not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", self.types.get(parts[2], "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    do_POST = do_GET

    def log_message(self, *args):
        pass


def scan(tool, plugin, folder, out, extra):
    """zema-scan -o over one folder; returns {file: [(offset, length)]} of the blocks it reported."""
    os.makedirs(out, exist_ok=True)
    cmd = [tool, "--plugin", plugin, "--json", "-j4", "-o", out] + extra + ["."]
    r = subprocess.run(cmd, cwd=folder, capture_output=True, timeout=300)
    if r.returncode not in (0, 1):
        raise SystemExit(f"zema-scan failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
    blocks = {}
    for line in r.stdout.decode().splitlines():
        rec = json.loads(line)
        if "offset" in rec:
            blocks.setdefault(os.path.basename(rec["file"]), []).append((rec["offset"], rec["length"]))
    # -o writes what it filtered; a page it left alone is served as it is.
    for f in os.listdir(folder):
        if not os.path.exists(os.path.join(out, f)):
            shutil.copyfile(os.path.join(folder, f), os.path.join(out, f))
    return blocks


def through_icap(prefix, all_pages, rules, out):
    """Every page through the c-icap service as an origin's response; the bodies it gives back."""
    import icap  # noqa: E402 (tests/gateway)
    import lab  # noqa: E402
    with lab.CIcap(prefix, directives=["Rules " + " ".join(rules)]) as server:
        conn = icap.Connection(server.port)
        try:
            for p in all_pages:
                reply = conn.respmod(f"http://origin.test/{p.file}", p.content_type, p.body)
                if reply.status not in (200, 204):
                    raise SystemExit(f"c-icap answered {reply.status} for {p.name}:\n{server.server_log()}")
                with open(os.path.join(out, p.file), "wb") as f:
                    f.write(p.body if reply.status == 204 else reply.body)
        finally:
            conn.close()


def through_milter(prefix, all_pages, rules, work, out):
    """Every page as a message of its own (one part under its Content-Type, base64, its file name)
    through Postfix and zema-milter; the part as delivered."""
    import email
    import email.message
    import email.policy
    sent, delivered = os.path.join(work, "mail-sent"), os.path.join(work, "mail-delivered")
    os.makedirs(sent)
    os.makedirs(delivered)
    for i, p in enumerate(all_pages):
        msg = email.message.EmailMessage()
        msg["From"], msg["To"] = "sender@sender.test", "reader@example.test"
        msg["Subject"], msg["Message-ID"] = p.name, f"<{p.name}@browser.test>"
        maintype, subtype = p.content_type.split(";")[0].strip().split("/")
        params = {"charset": p.charset} if p.charset else {}
        msg.set_content(p.body, maintype, subtype, cte="base64", disposition="inline", filename=p.file, params=params)
        with open(os.path.join(sent, f"{i:04d}.eml"), "wb") as f:
            f.write(msg.as_bytes())
    door = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mail_door.sh")
    settings = [a for r in rules for a in ("--rules", r)]
    r = subprocess.run(["bash", door, prefix, sent, delivered] + settings, capture_output=True, timeout=400)
    if r.returncode == 77:
        log("the mail door is not run: Postfix needs root")
        return False
    if r.returncode != 0:
        raise SystemExit(f"the mail door failed ({r.returncode}): {r.stdout.decode()}{r.stderr.decode()}")
    by_name = {p.name: p for p in all_pages}
    for name in os.listdir(delivered):
        with open(os.path.join(delivered, name), "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        page = by_name[msg["Subject"]]
        with open(os.path.join(out, page.file), "wb") as f:
            f.write(msg.get_payload(decode=True))
    return True


def decodings(raw):
    """The texts a reported block's raw bytes stand for: as they are, with references, percent-escapes
    and base64 data: bodies undone, a few levels deep (a data: URL inside a srcdoc)."""
    seen = {raw.decode("latin-1"), raw.replace(b"\0", b"").decode("latin-1")}
    for _ in range(3):
        more = set()
        for s in seen:
            more.add(html.unescape(s))
            more.add(urllib.parse.unquote(s, encoding="latin-1"))
            for b in re.findall(r"base64,([A-Za-z0-9+/=%]+)", s):
                try:
                    more.add(base64.b64decode(urllib.parse.unquote(b) + "==").decode("latin-1"))
                except (binascii.Error, ValueError):
                    pass
        seen |= more
    return seen


def must_run(p):
    """A hand-written case that is not a twin: something in it runs in Chromium."""
    return p.kind == "marked" and not p.benign and not p.name.startswith("soup-")


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def blank(source):
    return source.strip() == ""


def main():
    tool, plugin = os.environ["ZEMA_SCAN"], os.environ["ZEMA_PLUGIN"]
    soup_count = int(os.environ.get("ZEMA_BROWSER_PAGES", "300"))
    only = set(filter(None, os.environ.get("ZEMA_BROWSER_ONLY", "").split(",")))
    started = time.monotonic()
    all_pages = (pages.marked_pages(soup_count) + pages.table_pages(os.environ["ZEMA_CARRIER_PAGES"]) +
                 pages.example_pages(os.environ["ZEMA_EXAMPLES"]))
    if only:
        all_pages = [p for p in all_pages if p.name in only]
    work = tempfile.mkdtemp(prefix="zema-browser-")
    try:
        return run(all_pages, tool, plugin, work, started, bool(only))
    finally:
        keep = os.environ.get("ZEMA_BROWSER_KEEP")
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(work, keep)
        shutil.rmtree(work, ignore_errors=True)


def run(all_pages, tool, plugin, work, started, partial):
    dirs = {k: os.path.join(work, k) for k in ("all", "m", "r", "c", "e", "rules")}
    for d in dirs.values():
        os.makedirs(d)
    rule = os.path.join(dirs["rules"], "marker.yar")
    with open(rule, "w") as f:
        f.write(MARKER_RULE)
    bundled = ["--rules", os.environ["ZEMA_RULES"]]
    # One zema-scan run for each set of rules and declared charset: marked pages with the marker rule,
    # the others with the bundled rules, a page declared in a charset with --charset as its server says.
    groups = {}
    for p in all_pages:
        with open(os.path.join(dirs["all"], p.file), "wb") as f:
            f.write(p.body)
        groups.setdefault((p.kind == "marked", p.charset), []).append(p)
    blocks = {}
    for i, ((marked, charset), group) in enumerate(sorted(groups.items(), key=lambda g: (g[0][0], g[0][1] or ""))):
        folder = os.path.join(work, f"group{i}")
        os.makedirs(folder)
        for p in group:
            shutil.copyfile(os.path.join(dirs["all"], p.file), os.path.join(folder, p.file))
        declared = ["--charset", charset] if charset else []
        blocks.update(scan(tool, plugin, folder, dirs["m"], (["--rules", rule] if marked else bundled) + declared))
        scan(tool, plugin, folder, dirs["r"], bundled + declared + ["--remove-scripts"])
    roots = ["o", "m", "r"]
    doors = {}  # the gateways' folders, by the name a failure gives them
    prefix = os.environ.get("ZEMA_PREFIX")
    if prefix:
        through_icap(prefix, all_pages, [rule, os.environ["ZEMA_RULES"]], dirs["c"])
        doors["c"] = "the c-icap service"
    if prefix and os.environ.get("ZEMA_MAIL_DOOR"):
        if through_milter(prefix, all_pages, [rule, os.environ["ZEMA_RULES"]], work, dirs["e"]):
            doors["e"] = "zema-milter"
    roots += list(doors)

    Handler.roots = {"o": dirs["all"], "m": dirs["m"], "r": dirs["r"], "c": dirs["c"], "e": dirs["e"]}
    Handler.types = {p.file: p.content_type for p in all_pages}
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_port}"

    browsers = [chromium.Chromium() for _ in range(BROWSERS)]
    version = browsers[0].version
    ran = {}  # (root, page name) -> ([script sources], [strings logged])
    try:
        tabs = [b.tab() for b in browsers]
        jobs = queue.Queue()
        for root in roots:
            for p in all_pages:
                jobs.put((root, p))

        def worker(tab):
            while True:
                try:
                    root, p = jobs.get_nowait()
                except queue.Empty:
                    return
                ran[(root, p.name)] = tab.run(f"{origin}/{root}/{p.file}")

        threads = [threading.Thread(target=worker, args=(t,)) for t in tabs]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=900)
        # A hand-written case in which nothing ran may have been slow on a busy machine: loaded once more.
        for p in all_pages:
            first = ran.get(("o", p.name))
            if first and must_run(p) and not any(MARKER.search(s) for s in first.logged):
                again = tabs[0].run(f"{origin}/o/{p.file}")
                ran[("o", p.name)] = chromium.Run(first.sources + again.sources, first.logged + again.logged,
                                                  first.failed + again.failed)
    finally:
        for b in browsers:
            b.close()
        server.shutdown()
        server.server_close()

    failures, overscan, scripts_ran, markers_ran = {}, {}, 0, 0
    for p in all_pages:
        why = []
        before, after, removed = ran.get(("o", p.name)), ran.get(("m", p.name)), ran.get(("r", p.name))
        if before is None or after is None or removed is None or any((d, p.name) not in ran for d in doors):
            failures[p.name] = ["not loaded"]
            continue
        scripts_ran += len({s for s in before.sources if not blank(s)})
        with open(os.path.join(dirs["m"], p.file), "rb") as f:
            filtered = f.read()
        found_texts = set()
        for off, length in blocks.get(p.file, []):
            found_texts |= decodings(p.body[off:off + length])
        if p.kind == "marked":
            ran_markers = {mk for s in before.logged for mk in MARKER.findall(s)}
            markers_ran += len(ran_markers)
            if not ran_markers and must_run(p):
                why.append("nothing ran in Chromium: the case no longer shows what it is for, or the driver is broken")
            found = {mk for mk in ran_markers if any(re.search(mk + r"(?!\d)", t) for t in found_texts)}
            if ran_markers - found:
                why.append("ran, not reported: " + " ".join(sorted(ran_markers - found)))
            still = {mk for s in after.logged for mk in MARKER.findall(s)}
            if still:
                why.append("ran after filtering: " + " ".join(sorted(still)))
            # Markers zema reported that Chromium never logged, each with what Chromium made of its text.
            for mk in {mk for t in found_texts for mk in MARKER.findall(t)} - ran_markers:
                holds = lambda sources: any(re.search(mk + r"(?!\d)", s) for s in sources)
                reason = ("in a script that ran without reaching it (a comment, a branch)" if holds(before.sources)
                          else "in a script that is not valid JavaScript" if holds(before.failed)
                          else "in no script Chromium compiled (an inert or unreached element, an event never fired)")
                overscan.setdefault(reason, []).append(f"{p.name}:{mk}")
        elif p.kind == "table":
            hostile = [s for s in before.sources if "ActiveXObject" in s]
            if hostile and not blocks.get(p.file):
                why.append("ran, nothing reported")
            if any("ActiveXObject" in s for s in after.sources):
                why.append("ran after filtering")
            if not hostile and not p.benign:
                overscan.setdefault("a carrier-table case Chromium does not run", []).append(p.name)
        for door, door_name in doors.items():
            gateway = ran[(door, p.name)]
            if p.kind == "marked":
                still = {mk for s in gateway.logged for mk in MARKER.findall(s)}
                if still:
                    why.append(f"ran after {door_name}: " + " ".join(sorted(still)))
            elif any("ActiveXObject" in s for s in gateway.sources):
                why.append(f"ran after {door_name}")
            if p.benign:
                with open(os.path.join(dirs[door], p.file), "rb") as f:
                    if f.read() != p.body:
                        why.append(f"benign page changed by {door_name}")
        live = [s for s in removed.sources if not blank(s)]
        if live:
            why.append("ran after --remove-scripts: " + " | ".join(repr(s[:60]) for s in live[:3]))
        if p.benign and filtered != p.body:
            why.append("benign page changed by filtering")
        if why:
            failures[p.name] = why

    log(f"browser differential: {len(all_pages)} pages, {scripts_ran} scripts ran before filtering "
        f"({markers_ran} markers), "
        f"{version}, {time.monotonic() - started:.0f} s" + "".join(f", through {d} too" for d in doors.values()))
    for door, door_name in doors.items():
        differ = [p.name for p in all_pages if not same_file(os.path.join(dirs[door], p.file), os.path.join(dirs["m"], p.file))]
        log(f"  {door_name} gave zema-scan's output for {len(all_pages) - len(differ)} of {len(all_pages)} pages"
            + (f"; not for {' '.join(differ[:10])}" if differ else ""))
    for reason, where in sorted(overscan.items()):
        shown = " ".join(where[:12]) + (f" and {len(where) - 12} more" if len(where) > 12 else "")
        log(f"  scanned, never ran in Chromium, {len(where)}x {reason}: {shown}")
    bad = 0
    for name, why in sorted(failures.items()):
        if name in KNOWN_MISSES:
            log(f"  known miss {name} ({KNOWN_MISSES[name]}): {'; '.join(why)}")
        else:
            log(f"FAIL {name}: {'; '.join(why)}")
            bad += 1
    names = {p.name for p in all_pages}
    for name in sorted(KNOWN_MISSES):
        if name in names and name not in failures:
            log(f"FIXED {name}: it passes now; remove it from KNOWN_MISSES in {__file__}")
            bad += 1
        elif name not in names and not partial:
            log(f"STALE {name}: no such page; remove it from KNOWN_MISSES")
            bad += 1
    if scripts_ran < len(all_pages) // 2 and not partial:
        log("FAIL too few scripts ran: the driver is not reaching the pages")
        bad += 1
    log("browser differential: " + ("ok" if not bad else f"{bad} failing"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

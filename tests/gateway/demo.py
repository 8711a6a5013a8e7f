"""The gateway demo: an origin web server for examples/, c-icap with the zema service and Squid in
front, all on free loopback ports; two pages fetched through the proxy with curl; everything stopped
at the end. Usage: demo.py PREFIX (an installed zema tree)."""

import os
import shlex
import subprocess
import sys

import lab
import pages


def show(title, command):
    print(f"\n== {title}\n$ {shlex.join(command)}", flush=True)
    return subprocess.run(command, capture_output=True, text=True, errors="replace").stdout


def main(prefix):
    table = [pages.Page(f"/{name}", pages.HTML, open(os.path.join(pages.EXAMPLES, name), "rb").read())
             for name in ("hostile.html", "benign.html")]
    table.append(pages.Page("/gzip/hostile.html", pages.HTML, lab.encode("gzip", table[0].body), "gzip"))
    with lab.Origin(pages.origin_table(table)) as origin, lab.CIcap(prefix) as icap, \
            lab.Squid([icap.port]) as squid:
        print(f"origin http://127.0.0.1:{origin.port}/  c-icap icap://127.0.0.1:{icap.port}/zema  "
              f"squid http://127.0.0.1:{squid.port}/")
        print(f"c-icap.conf: Include {lab.service_conf(prefix)}")
        print(f"squid.conf:  icap_service zema0 respmod_precache icap://127.0.0.1:{icap.port}/zema bypass=off")
        curl = ["curl", "-sS", "--noproxy", "", "-x", squid.proxy()]
        blanked = show("the hostile page through Squid (the scripts a rule matched are blanked)",
                       curl + [origin.url("/hostile.html")])
        print(blanked)
        diff = subprocess.run(["diff", os.path.join(pages.EXAMPLES, "hostile.html"), "-"], input=blanked,
                              capture_output=True, text=True).stdout
        print("== what changed: diff examples/hostile.html -\n" + diff)
        headers = show("the same page gzip-encoded: still gzip, Content-Length true to the body",
                       curl + ["-s", "-D", "-", "-o", "/dev/null", origin.url("/gzip/hostile.html")])
        print("\n".join(l for l in headers.splitlines() if l.lower().startswith(("http/", "content-"))))
        benign = show("the benign page: unchanged", curl + [origin.url("/benign.html")])
        same = benign.encode() == table[1].body
        print(f"{len(benign)} bytes, {'identical to' if same else 'DIFFERENT from'} examples/benign.html")
        print("\n== c-icap's log lines for the hostile page")
        for line in icap.server_log().splitlines():
            if "zema:" in line and "block at" in line:
                print(line)
        print("\n== Squid's log of the same requests, with the service's X-Infection-Found header")
        print("\n".join(l for l in squid.icap_log().splitlines() if l.startswith("http")))
        return 0 if same and diff else 1


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))

"""c-icap with the zema service as its installed sample configuration declares it (Include), scanning a
hostile page through c-icap-client. usage: installed_icap.py PREFIX PAGE"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "gateway"))
import lab  # noqa: E402

prefix, page = sys.argv[1], sys.argv[2]
with lab.CIcap(prefix) as server, tempfile.TemporaryDirectory() as scratch:
    result = subprocess.run(["c-icap-client", "-i", "127.0.0.1", "-p", str(server.port), "-s", "zema", "-f", page,
                             "-o", os.path.join(scratch, "out.html"), "-v"], capture_output=True, text=True, timeout=30)
    if "X-Infection-Found" not in result.stdout + result.stderr:
        sys.exit(f"error: c-icap with {lab.service_conf(prefix)} found nothing in {page}:\n"
                 f"{result.stdout}{result.stderr}\n{server.server_log()}")
print(f"installed c-icap service: {page} found through {lab.service_conf(prefix)}")

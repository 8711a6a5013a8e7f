"""Servers for the gateway tests, the demo and the benchmark: an origin web server, c-icap with the
zema service, and Squid in front, each on a free loopback port with its own run folder, stopped by
whoever started them. Standard library only."""

import contextlib
import gzip
import http.server
import os
import pwd
import shutil
import signal
import socket
import socketserver
import subprocess
import tempfile
import threading
import time
import zlib

CICAP_MODULES = "/usr/lib/x86_64-linux-gnu/c_icap"


def service_conf(prefix):
    """The installed sample configuration of the zema service: P/etc, or /etc for a tree under /usr."""
    return "/etc/zema/c-icap.conf" if os.path.normpath(prefix) == "/usr" else f"{prefix}/etc/zema/c-icap.conf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, seconds=20, log=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"server exited with {proc.returncode}" + (f"; log:\n{_tail(log)}" if log else ""))
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port} after {seconds}s" + (f"; log:\n{_tail(log)}" if log else ""))


def _tail(path, lines=30):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no log)"


def brotli(data, decompress=False):
    """br through Debian's brotli tool: the tests check our codec against an independent one."""
    args = ["brotli", "-c"] + (["-d"] if decompress else [])
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def encode(coding, data):
    if coding == "gzip":
        return gzip.compress(data)
    if coding == "deflate":
        return zlib.compress(data)
    if coding == "br":
        return brotli(data)
    return data


def decode(coding, data):
    if coding == "gzip":
        return gzip.decompress(data)
    if coding == "deflate":
        return zlib.decompress(data)
    if coding == "br":
        return brotli(data, decompress=True)
    return data


class Origin:
    """An HTTP server answering from a table: path -> (headers dict, body bytes) or (headers, body,
    options). Options: "status" (default 200), "trickle": seconds over which the body is sent in
    pieces (chunked, as a slow origin sends it, unless "length" is True), "length": False to send
    the body chunked, True to declare its length when trickled."""

    def __init__(self, pages):
        self.pages = pages
        origin = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                page = origin.pages.get(self.path.split("?")[0])
                if page is None:
                    self.send_error(404)
                    return
                headers, body = page[0], page[1]
                options = page[2] if len(page) > 2 else {}
                self.send_response(options.get("status", 200))
                for name, value in headers.items():
                    self.send_header(name, value)
                trickle = options.get("trickle")
                chunked = not options.get("length", trickle is None)
                if chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                else:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if not chunked and not trickle:
                    self.wfile.write(body)
                    return
                pieces = 40 if trickle else 1
                step = max(1, -(-len(body) // pieces))
                for at in range(0, len(body), step):
                    part = body[at:at + step]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
                    self.wfile.flush()
                    if trickle:
                        time.sleep(trickle / pieces)
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")

            def log_message(self, *args):
                pass

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            request_queue_size = 256

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"


class Daemon:
    """A server run in the foreground in its own process group and run folder, stopped with its children
    and the folder removed when the `with` block ends."""

    def _write_conf(self, name, lines):
        self.conf = os.path.join(self.dir, name)
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.proc = None

    def _command(self):
        raise NotImplementedError

    def __enter__(self):
        self.proc = subprocess.Popen(self._command(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        try:
            wait_for_port(self.port, self.proc, log=self.log)
        except Exception:
            self.__exit__()
            raise
        return self

    def kill(self):
        """Kills the server and its children at once, as a crash would."""
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
        if self.proc:
            self.kill()  # whatever of the group is left
        shutil.rmtree(self.dir, ignore_errors=True)


class CIcap(Daemon):
    """c-icap with the installed zema service (and c-icap's echo service), in the foreground."""

    def __init__(self, prefix, directives=(), threads=16, servers=2):
        self.prefix = prefix
        self.dir = tempfile.mkdtemp(prefix="zema-cicap-")
        self.port = free_port()
        self.log = os.path.join(self.dir, "server.log")
        lines = [
            f"PidFile {self.dir}/c-icap.pid",
            f"CommandsSocket {self.dir}/c-icap.ctl",
            "Timeout 30",
            "MaxKeepAliveRequests 0",
            "KeepAliveTimeout 30",
            f"StartServers {servers}",
            f"MaxServers {servers}",
            f"ThreadsPerChild {threads}",
            f"MinSpareThreads {max(1, threads // 4)}",
            f"MaxSpareThreads {threads}",
            "MaxRequestsPerChild 0",
            f"Port 127.0.0.1:{self.port}",
            f"TmpDir {self.dir}",
            f"ServerLog {self.log}",
            f"AccessLog {self.dir}/access.log",
            "DebugLevel 1",
            f"ModulesDir {CICAP_MODULES}",
            f"ServicesDir {CICAP_MODULES}",
            "Service echo srv_echo.so",
            f"Include {service_conf(prefix)}",
        ]
        lines += [f"zema.{d}" for d in directives]
        self._write_conf("c-icap.conf", lines)

    def _command(self):
        return ["c-icap", "-N", "-f", self.conf]

    def server_log(self):
        return _tail(self.log, 100000)

    def children(self):
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                with contextlib.suppress(OSError), open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                    if int(fields[1]) == self.proc.pid:
                        pids.append(int(entry))
        return pids

    def children_rss_kib(self):
        total = 0
        for pid in self.children():
            with contextlib.suppress(OSError), open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        return total


class Squid(Daemon):
    """Squid with the given ICAP servers' service (zema, or c-icap's echo) as one set, no cache, in the
    foreground."""

    def __init__(self, icap_ports, bypass=False, service="zema"):
        base = None
        if os.geteuid() == 0 and not os.stat(tempfile.gettempdir()).st_mode & 0o001:
            base = "/tmp"  # Squid's own user must reach its run folder; a private TMPDIR would stop it
        self.dir = tempfile.mkdtemp(prefix="zema-squid-", dir=base)
        self.port = free_port()
        self.log = os.path.join(self.dir, "cache.log")
        services = []
        for i, port in enumerate(icap_ports):
            services.append(f"icap_service zema{i} respmod_precache icap://127.0.0.1:{port}/{service} "
                            f"bypass={'on' if bypass else 'off'}")
        names = " ".join(f"zema{i}" for i in range(len(icap_ports)))
        lines = [
            f"http_port 127.0.0.1:{self.port}",
            "http_access allow localhost",
            "http_access deny all",
            "cache deny all",
            "cache_mem 8 MB",
            f"pid_filename {self.dir}/squid.pid",
            f"cache_log {self.log}",
            f"access_log stdio:{self.dir}/access.log squid",
            "logformat zema %ru %>Hs %{X-Infection-Found}adapt::<last_h",
            f"access_log stdio:{self.dir}/icap.log logformat=zema buffer-size=0KB",
            f"coredump_dir {self.dir}",
            "shutdown_lifetime 1 seconds",
            "dns_nameservers 127.0.0.1",
            "icap_enable on",
            "icap_preview_enable on",
            "icap_preview_size 1024",
            "icap_persistent_connections on",
            "icap_service_failure_limit -1",
            *services,
            f"adaptation_service_set zemaset {names}",
            "adaptation_access zemaset allow all",
        ]
        if os.geteuid() == 0:
            # Squid will not serve as root: it drops to this user, who must own the run folder.
            user = "proxy"
            lines.append(f"cache_effective_user {user}")
            entry = pwd.getpwnam(user)
            os.chown(self.dir, entry.pw_uid, entry.pw_gid)
        self._write_conf("squid.conf", lines)

    def _command(self):
        return ["squid", "-N", "-f", self.conf]

    def icap_log(self):
        """Squid's log of each URL with the X-Infection-Found header the ICAP service answered."""
        return _tail(os.path.join(self.dir, "icap.log"), 100000)

    def proxy(self):
        return f"http://127.0.0.1:{self.port}"

"""A minimal ICAP client (RFC 3507 RESPMOD) for the tests that need what c-icap-client cannot do:
many connections at once, and bodies cut off in the middle."""

import socket


class Reply:
    def __init__(self, status, icap_headers, http_head, body):
        self.status = status              # 200, 204, 500...
        self.icap_headers = icap_headers  # lower-case name -> value
        self.http_head = http_head        # the HTTP response head as text ("" for 204)
        self.body = body                  # the HTTP body bytes (b"" for 204)

    def http_header(self, name):
        for line in self.http_head.split("\r\n")[1:]:
            key, _, value = line.partition(":")
            if key.strip().lower() == name.lower():
                return value.strip()
        return None


def encapsulate(url, content_type, body, encoding=None, allow204=True, service="zema", port=1344, length=True):
    """The bytes of a RESPMOD request without preview; the body goes in one chunk. length=False leaves
    out the HTTP Content-Length, as for a response the origin sent chunked; a number declares that
    length whatever the body is."""
    req = f"GET {url} HTTP/1.1\r\nHost: origin.test\r\n\r\n"
    res = f"HTTP/1.1 200 OK\r\nContent-Type: {content_type}\r\n"
    if length is not False:
        res += f"Content-Length: {len(body) if length is True else length}\r\n"
    if encoding:
        res += f"Content-Encoding: {encoding}\r\n"
    res += "\r\n"
    head = (f"RESPMOD icap://127.0.0.1:{port}/{service} ICAP/1.0\r\nHost: 127.0.0.1\r\n"
            + ("Allow: 204\r\n" if allow204 else "")
            + f"Encapsulated: req-hdr=0, res-hdr={len(req)}, res-body={len(req) + len(res)}\r\n\r\n")
    chunk = (b"%x\r\n" % len(body) + body + b"\r\n") if body else b""
    return head.encode() + req.encode() + res.encode() + chunk + b"0\r\n\r\n"


class Connection:
    """One keep-alive connection to an ICAP server."""

    def __init__(self, port, timeout=30):
        self.port = port
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""

    def close(self):
        self.sock.close()

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise ConnectionError("the ICAP server closed the connection")
        self.buf += data

    def _line_block(self):
        while b"\r\n\r\n" not in self.buf:
            self._fill()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        return head.decode("latin-1")

    def _exact(self, n):
        while len(self.buf) < n:
            self._fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def _chunked(self):
        body = b""
        while True:
            while b"\r\n" not in self.buf:
                self._fill()
            size_line, self.buf = self.buf.split(b"\r\n", 1)
            size = int(size_line.split(b";")[0], 16)
            if size == 0:
                self._exact(2)
                return body
            body += self._exact(size + 2)[:-2]

    def respmod(self, url, content_type, body, encoding=None, allow204=True, service="zema", length=True):
        self.sock.sendall(encapsulate(url, content_type, body, encoding, allow204, service, self.port, length))
        return self.read_reply()

    def read_reply(self):
        head = self._line_block()
        lines = head.split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        parts = headers.get("encapsulated", "").split(",")
        encapsulated = dict(part.strip().split("=") for part in parts if "=" in part)
        http_head, body = "", b""
        if "res-hdr" in encapsulated:
            http_head = self._line_block()
        if "res-body" in encapsulated:
            body = self._chunked()
        return Reply(status, headers, http_head, body)

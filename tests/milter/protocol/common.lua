-- Helpers for the zema-milter protocol tests: one SMTP transaction through the milter, and checks
-- that stop the script with a message naming what failed.

function check(condition, what)
  if not condition then
    print("FAILED: " .. what)
    os.exit(1)
  end
end

hostile_html = "<html><body>\r\n<p>Hello reader</p>\r\n" ..
  "<script>var s = new ActiveXObject(\"WScript.Shell\"); s.Run(\"calc\");</script>\r\n" ..
  "</body></html>\r\n"
benign_html = "<html><body>\r\n<p>Hello reader</p>\r\n" ..
  "<script>document.getElementById('y').textContent = new Date().getFullYear();</script>\r\n" ..
  "</body></html>\r\n"

function open()
  local conn = mt.connect(socket, 40, 0.25)
  check(conn ~= nil, "cannot connect to the milter at " .. socket)
  check(mt.conninfo(conn, "client.example.test", "127.0.0.1") == nil, "conninfo")
  check(mt.getreply(conn) == SMFIR_CONTINUE, "connect not continued")
  return conn
end

-- headers: a list of {name, value}; the body goes in chunks of at most chunk bytes (default: one).
-- Returns after end of message.
function send(conn, queueid, headers, body, chunk)
  check(mt.macro(conn, SMFIC_MAIL, "i", queueid) == nil, "macro")
  check(mt.mailfrom(conn, "<sender@example.test>") == nil, "mail from")
  for _, h in ipairs(headers) do
    check(mt.header(conn, h[1], h[2]) == nil, "header " .. h[1])
  end
  check(mt.eoh(conn) == nil, "end of headers")
  chunk = chunk or #body
  for at = 1, #body, chunk do
    check(mt.bodystring(conn, string.sub(body, at, at + chunk - 1)) == nil, "body")
  end
  check(mt.eom(conn) == nil, "end of message")
end

function read_file(path)
  local f = io.open(path, "rb")
  check(f ~= nil, "cannot read " .. path)
  local text = f:read("*a")
  f:close()
  return text
end

function html_headers(extra)
  local headers = {{"From", "sender@example.test"}, {"To", "reader@example.test"},
                   {"Subject", "test"}, {"MIME-Version", "1.0"},
                   {"Content-Type", "text/html; charset=utf-8"}}
  for _, h in ipairs(extra or {}) do table.insert(headers, h) end
  return headers
end

function accepted(conn)
  local reply = mt.getreply(conn)
  return reply == SMFIR_ACCEPT or reply == SMFIR_CONTINUE
end

function tag(conn)
  return mt.getheader(conn, "X-Zema", 0) or ""
end

-- A shell command's success, whichever Lua runs the script (5.1 gives a number, later ones a boolean).
function shell(command)
  local ok = os.execute(command)
  return ok == true or ok == 0
end

-- Until the milter's log has a line matching pattern (grep's), for at most ten seconds.
function wait_log(pattern)
  return shell("for i in $(seq 200); do grep -q -- '" .. pattern .. "' '" .. log ..
               "' && exit 0; sleep 0.05; done; exit 1")
end

-- Run as several copies at once against one milter (ZEMA_MILTERTEST_COPIES in run.sh), so messages
-- are parsed and scanned side by side on libmilter's threads, where a race in our code shows under
-- ThreadSanitizer. Each copy sends the gateway test's messages (multipart, forwarded, dated, quoted-
-- printable, base64, UTF-16) three times on one connection, then the large page (large.lua).
dofile(dir .. "/common.lua")

-- An .eml file as the MTA passes it: header fields (none folded in these files), then the body.
local function message(path)
  local text = string.gsub(read_file(path), "\r?\n", "\r\n")
  local head, body = string.match(text, "^(.-)\r\n\r\n(.*)$")
  local headers = {}
  for line in string.gmatch(head .. "\r\n", "(.-)\r\n") do
    local name, value = string.match(line, "^([^:]+):%s*(.*)$")
    table.insert(headers, {name, value})
  end
  return headers, body
end

local conn = open()
for round = 1, 3 do
  for _, kind in ipairs({"alternative", "attachment", "base64", "forwarded", "html", "newsletter", "qp", "utf16"}) do
    local headers, body = message(messages .. "/" .. kind .. ".eml")
    send(conn, "C" .. (copy or "1") .. "-" .. round .. "-" .. kind, headers, body)
    check(accepted(conn), kind .. ": not accepted")
    local want = kind == "newsletter" and "clean" or "blanked ActiveXShell"
    check(string.find(tag(conn), want, 1, true) == 1, kind .. ": tag " .. tag(conn))
  end
end
mt.disconnect(conn)
dofile(dir .. "/large.lua")

-- Run with --max-message-size 2K --max-mime-depth 2 --on-limit accept: past either limit a message
-- is delivered unchanged, tagged unscanned; within them it is filtered.
dofile(dir .. "/common.lua")
local conn = open()
send(conn, "L1", html_headers(), hostile_html .. string.rep("<p>padding padding padding</p>\r\n", 100))
check(accepted(conn) and not mt.eom_check(conn, MT_BODYCHANGE), "oversized message")
check(string.find(tag(conn), "unscanned: message larger than 2048 bytes", 1, true), "tag: " .. tag(conn))

local nested = "--a\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" ..
  "Content-Type: multipart/mixed; boundary=c\r\n\r\n--c\r\nContent-Type: text/html\r\n\r\n" ..
  hostile_html .. "--c--\r\n--b--\r\n--a--\r\n"
send(conn, "L2", {{"From", "a@example.test"}, {"MIME-Version", "1.0"},
                  {"Content-Type", "multipart/mixed; boundary=a"}}, nested)
check(accepted(conn) and not mt.eom_check(conn, MT_BODYCHANGE), "too deep message")
check(string.find(tag(conn), "unscanned: MIME nesting deeper than 2", 1, true), "tag: " .. tag(conn))

send(conn, "L3", html_headers(), hostile_html)
check(accepted(conn) and mt.eom_check(conn, MT_BODYCHANGE), "a message within the limits")
mt.disconnect(conn)

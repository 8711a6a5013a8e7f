-- A multipart without a boundary, under the setting given as `expect` (tempfail, reject: a reply
-- code; accept: delivered unchanged and tagged unscanned).
dofile(dir .. "/common.lua")
local conn = open()
local headers = {{"From", "a@example.test"}, {"MIME-Version", "1.0"}, {"Content-Type", "multipart/mixed"}}
send(conn, "M1", headers, "--x\r\nContent-Type: text/html\r\n\r\n" .. hostile_html .. "--x--\r\n")
if expect == "accept" then
  check(accepted(conn), "malformed message not accepted")
  check(not mt.eom_check(conn, MT_BODYCHANGE), "malformed message changed")
  check(string.find(tag(conn), "unscanned: multipart without a boundary", 1, true), "tag: " .. tag(conn))
else
  check(mt.getreply(conn) == SMFIR_REPLYCODE, "malformed message not refused with a reply code")
end
-- The connection goes on with the next message.
send(conn, "M2", html_headers(), hostile_html)
check(accepted(conn) and mt.eom_check(conn, MT_BODYCHANGE), "the next message was not filtered")
mt.disconnect(conn)

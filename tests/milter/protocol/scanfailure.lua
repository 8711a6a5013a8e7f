-- A message with a part the rule engine fails on (its literal holds the marker the preloaded engine
-- stand-in fails on) and a hostile part, under the setting given as `expect`: tempfail and reject
-- refuse it with a reply code; accept acts on the finding and tags the message incomplete. Never clean.
dofile(dir .. "/common.lua")
local conn = open()
local headers = {{"From", "a@example.test"}, {"MIME-Version", "1.0"},
                 {"Content-Type", "multipart/mixed; boundary=\"m\""}}
local failing = "<script>var s = \"ZEMA-TEST-SCAN-FAILS\";</script>\r\n"
send(conn, "M1", headers, "--m\r\nContent-Type: text/html\r\n\r\n" .. failing ..
     "--m\r\nContent-Type: text/html\r\n\r\n" .. hostile_html .. "--m--\r\n")
if expect == "accept" then
  check(accepted(conn), "message not accepted")
  check(mt.eom_check(conn, MT_BODYCHANGE), "the hostile part was not blanked")
  check(string.find(tag(conn), "incomplete; ", 1, true), "tag: " .. tag(conn))
  check(string.find(tag(conn), "scan-failed part=1", 1, true), "tag: " .. tag(conn))
else
  check(mt.getreply(conn) == SMFIR_REPLYCODE, "message not refused with a reply code")
end
if expect == "accept" then
  check(wait_log("result=found action=blank problem=\"part 1 not scanned completely"), "no log line naming the failure")
else
  check(wait_log("result=scan-failed action=" .. expect), "no scan-failed log line")
end
-- The next message is scanned as usual.
send(conn, "M2", html_headers(), hostile_html)
check(accepted(conn) and mt.eom_check(conn, MT_BODYCHANGE), "the next message was not filtered")
mt.disconnect(conn)

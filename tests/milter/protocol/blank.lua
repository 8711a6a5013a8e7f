-- action blank (the default): a hostile body is replaced, a benign one untouched; a forged X-Zema
-- header gives way to ours.
dofile(dir .. "/common.lua")
local conn = open()

send(conn, "Q1", html_headers(), hostile_html)
check(accepted(conn), "hostile message not accepted")
check(mt.eom_check(conn, MT_BODYCHANGE), "hostile body not replaced")
check(string.find(tag(conn), "blanked ActiveXShell category=302 part=1", 1, true), "tag: " .. tag(conn))

send(conn, "Q2", html_headers({{"X-Zema", "clean"}}), benign_html)
check(accepted(conn), "benign message not accepted")
check(not mt.eom_check(conn, MT_BODYCHANGE), "benign body changed")
check(mt.eom_check(conn, MT_HDRADD, "X-Zema", "clean"), "no clean tag")
check(mt.eom_check(conn, MT_HDRCHANGE, "X-Zema"), "the forged tag was kept")

send(conn, "Q3", {{"From", "a@example.test"}, {"Subject", "plain"}}, "Just words.\r\n")
check(accepted(conn) and not mt.eom_check(conn, MT_BODYCHANGE), "plain text message")
mt.disconnect(conn)

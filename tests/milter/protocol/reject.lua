-- action reject: the hostile message is refused with a reply of its own; the benign one passes.
dofile(dir .. "/common.lua")
local conn = open()
send(conn, "R1", html_headers(), hostile_html)
check(mt.getreply(conn) == SMFIR_REPLYCODE, "hostile message not refused with a reply code")
check(not mt.eom_check(conn, MT_BODYCHANGE), "a refused message was changed")
send(conn, "R2", html_headers(), benign_html)
check(accepted(conn), "benign message not accepted")
mt.disconnect(conn)

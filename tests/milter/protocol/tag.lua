-- action tag: headers only.
dofile(dir .. "/common.lua")
local conn = open()
send(conn, "T1", html_headers(), hostile_html)
check(accepted(conn), "hostile message not accepted")
check(not mt.eom_check(conn, MT_BODYCHANGE), "body changed under action tag")
check(string.find(tag(conn), "blanked ActiveXShell", 1, true), "tag: " .. tag(conn))
mt.disconnect(conn)

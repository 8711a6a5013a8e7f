-- action tag: headers only.
dofile(dir .. "/common.lua")
local conn = open()
send(conn, "T1", html_headers(), hostile_html)
check(accepted(conn), "hostile message not accepted")
check(not mt.eom_check(conn, MT_BODYCHANGE), "body changed under action tag")
-- The script is still in the message: found, not blanked.
check(tag(conn) == "found ActiveXShell category=302 part=1 (action tag)", "tag: " .. tag(conn))
mt.disconnect(conn)

-- log-file: the milter's lines go to the file; after the file is moved away (a rotation), SIGUSR1
-- opens a new one under the name and the next lines go there.
dofile(dir .. "/common.lua")
local file = work .. "/file.log"
local conn = open()
send(conn, "L1", html_headers(), hostile_html)
check(shell("grep -q 'L1: result=found' '" .. file .. "'"), "L1 is not in the log file")
check(shell("mv '" .. file .. "' '" .. file .. ".1' && kill -USR1 " .. pid), "rotate")
check(shell("for i in $(seq 100); do test -e '" .. file .. "' && exit 0; sleep 0.05; done; exit 1"), "no new log file")
send(conn, "L2", html_headers(), hostile_html)
check(shell("grep -q 'L2: result=found' '" .. file .. "'"), "L2 is not in the new log file")
check(not shell("grep -q 'L2:' '" .. file .. ".1'"), "L2 went to the rotated file")
check(shell("grep -q '^[0-9-]* [0-9:]* zema-milter\\[[0-9]*\\]: listening on' '" .. file .. ".1'"), "line format")
mt.disconnect(conn)

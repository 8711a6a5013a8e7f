-- Started by root with user nobody: the socket gets its group and mode, the milter runs as nobody and
-- still scans and stops at once. Run by anyone else, the milter stays who it is (run.sh's --user).
dofile(dir .. "/common.lua")
local sock = string.sub(socket, 6)
local conn = open()  -- once it listens
if shell("test $(id -u) -eq 0") then
  check(shell("test \"$(stat -c '%a %U %G' '" .. sock .. "')\" = '660 nobody nogroup'"),
        "socket: " .. io.popen("stat -c '%a %U %G' '" .. sock .. "'"):read("*l"))
  check(shell("test \"$(ps -o user= -p " .. pid .. ")\" = nobody"), "the milter does not run as nobody")
end
send(conn, "P1", html_headers(), hostile_html)
check(string.find(tag(conn), "blanked ActiveXShell", 1, true), "tag: " .. tag(conn))
mt.disconnect(conn)

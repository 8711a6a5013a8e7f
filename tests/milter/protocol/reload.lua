-- SIGHUP reloads the rules on a connection that stays open: the next message is scanned with the new
-- ones; rules that do not compile leave the previous ones serving, with the file and line logged.
dofile(dir .. "/common.lua")
local page = "<html><body><script>var greeting = \"reload-marker\";</script></body></html>\r\n"
local conn = open()
send(conn, "R1", html_headers(), page)
check(tag(conn) == "clean", "before the reload: " .. tag(conn))

-- New rules: the page's script now matches.
check(shell("printf 'rule MarkerScript {\\n strings: $a = \"reload-marker\"\\n condition: $a\\n}\\n' > '" ..
            rules .. "/year.yar' && kill -HUP " .. pid), "new rules")
check(wait_log("rules reloaded"), "no reload logged")
send(conn, "R2", html_headers(), page)
check(accepted(conn), "R2 not accepted")
check(string.find(tag(conn), "blanked MarkerScript", 1, true), "after the reload: " .. tag(conn))

-- Broken rules: the error is logged with its place, and MarkerScript still finds the script.
check(shell("printf 'rule Broken {\\n condition: $missing\\n}\\n' > '" .. rules .. "/broken.yar' && kill -HUP " .. pid),
      "broken rules")
check(wait_log("reload failed, the previous rules stay in use: .*broken.yar:[0-9]"), "no reload failure logged")
send(conn, "R3", html_headers(), page)
check(string.find(tag(conn), "blanked MarkerScript", 1, true), "after the failed reload: " .. tag(conn))
mt.disconnect(conn)

check(shell("kill -USR2 " .. pid), "USR2")
check(wait_log("statistics: messages=3 script-parts=3 found=2 unscanned=0 errors=0 reloads=1 reload-failures=1"),
      "no statistics line")

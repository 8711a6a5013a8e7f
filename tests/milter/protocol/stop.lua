-- SIGTERM with a message in flight: the milter gives that message its verdict and ends; a message
-- started after the stop is told to come back later.
dofile(dir .. "/common.lua")
local busy = open()
local idle = open()
check(mt.macro(busy, SMFIC_MAIL, "i", "S1") == nil, "macro")
check(mt.mailfrom(busy, "<sender@example.test>") == nil, "mail from")
for _, h in ipairs(html_headers()) do check(mt.header(busy, h[1], h[2]) == nil, "header " .. h[1]) end
check(shell("kill -TERM " .. pid), "TERM")
check(wait_log("zema-milter: stopping"), "the stop was not logged")

check(mt.mailfrom(idle, "<late@example.test>") == nil, "mail from on the idle connection")
check(mt.getreply(idle) == SMFIR_REPLYCODE, "a message after the stop was not deferred")

check(mt.eoh(busy) == nil, "end of headers")
check(mt.bodystring(busy, hostile_html) == nil, "body")
check(mt.eom(busy) == nil, "end of message")
check(accepted(busy), "the message in flight got no verdict")
check(string.find(tag(busy), "blanked ActiveXShell", 1, true), "tag: " .. tag(busy))
-- Gone within a second of its last message.
check(shell("for i in $(seq 20); do kill -0 " .. pid .. " 2>/dev/null || exit 0; sleep 0.05; done; exit 1"),
      "the milter still runs a second after its last message")

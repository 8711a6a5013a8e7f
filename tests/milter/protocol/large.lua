-- A page whose script is past the plug-in's size limit (page: 24 KB, its hostile string in the
-- second window) as a base64 part, its body sent in chunks of several sizes on one connection: each
-- time the part comes back as what zema-scan -o makes of the page, byte for byte. The windows'
-- strings outgrow the plug-in's memory and go to its spill files. copy, when set, names this copy of
-- the script among several running at once.
dofile(dir .. "/common.lua")
local name = work .. "/large-" .. (copy or "1")
local function base64(to)
  return "base64 -w 76 | sed 's/$/\\r/' > '" .. name .. to .. "'"
end
check(shell("cat '" .. page .. "' | " .. base64(".body")), "encoding the page")
check(shell("'" .. zema_scan .. "' --plugin '" .. plugin .. "' --rules '" .. rules .. "' -o - '" .. page ..
            "' 2>/dev/null | " .. base64(".expected")), "zema-scan")
local body, expected = read_file(name .. ".body"), read_file(name .. ".expected")
check(#expected > 0 and expected ~= body, "zema-scan blanked nothing in " .. page)

local headers = {{"From", "sender@example.test"}, {"To", "reader@example.test"}, {"Subject", "large"},
                 {"MIME-Version", "1.0"}, {"Content-Type", "text/html"}, {"Content-Transfer-Encoding", "base64"},
                 {"Content-Disposition", "inline; filename=\"large.html\""}}
local conn = open()
for i, size in ipairs({65535, 4096, 1000, 77, 7}) do
  send(conn, "L" .. (copy or "1") .. "-" .. i, headers, body, size)
  local what = "chunks of " .. size .. " bytes"
  check(accepted(conn), what .. ": not accepted")
  check(mt.eom_check(conn, MT_BODYCHANGE, expected), what .. ": the part is not what zema-scan made of the page")
  check(string.find(tag(conn), "blanked HiddenIframeMarkup category=300 part=1", 1, true), what .. ": tag " .. tag(conn))
end
mt.disconnect(conn)

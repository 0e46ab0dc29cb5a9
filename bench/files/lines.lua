-- The same work as lines.vks in Lua 5.4: the same bytes (CR LF), then count and checksum.
local f = assert(io.open("bench_lines_lua.txt", "wb"))
for i = 1, 1000000 do f:write(" ", i, " \r\n") end
f:close()
local n, total = 0, 0
for line in io.lines("bench_lines_lua.txt") do
  n = n + 1
  total = total + tonumber((line:gsub("%s", "")))
end
os.remove("bench_lines_lua.txt")
print(n, total)

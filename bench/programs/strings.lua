-- Strings: building by concatenation, then searching and taking apart.
local found = 0
local total = 0
local t
for r = 1, 1000 do
  local s = ""
  for i = 1, 1000 do
    s = s .. string.char(65 + (i * 7 + r) % 26)
  end
  local p = string.find(s, "AH", 1, true) or 0
  while p > 0 do
    found = found + 1
    p = string.find(s, "AH", p + 1, true) or 0
  end
  t = string.sub(s, 1, 20) .. string.rep("-", 5) .. string.sub(s, -20)
  for j = 1, 100 do
    local u = string.sub(s, j * 9, j * 9 + 3)
    total = total + string.byte(u, 1) + (string.find(t, string.sub(u, -1), 1, true) or 0)
  end
  total = total + #t + #s
end
print(string.format("found %d total %d", found, total))
print("last " .. t)

-- Multi-way dispatch on a string: single strings, lists, a range, a comparison and a default.
local words = {"red", "green", "blue", "cyan", "amber", "black", "white", "gold", "teal", "plum", "rose", "zinc"}
local a, b, c, d, e = 0, 0, 0, 0, 0
for i = 1, 1000000 do
  local w = words[i % 12 + 1]
  if w == "red" then
    a = a + 1
  elseif w == "green" or w == "blue" then
    b = b + 2
  elseif w >= "amber" and w <= "cyan" then
    c = c + 3
  elseif w > "s" then
    d = d + 4
  else
    e = e + 5
  end
end
print(string.format("a %d b %d c %d d %d e %d", a, b, c, d, e))

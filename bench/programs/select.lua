-- Multi-way dispatch with single values, lists, ranges, a comparison and a default.
local a, b, c, d, e = 0, 0, 0, 0, 0
for i = 1, 1000000 do
  local k = i % 12
  if k == 0 then
    a = a + 1
  elseif k == 1 or k == 2 then
    b = b + k
  elseif k >= 3 and k <= 5 then
    c = c + i % 7
  elseif k > 8 then
    d = d + 1
  else
    e = e + k
  end
end
print(string.format("a %d b %d c %d d %d e %d", a, b, c, d, e))

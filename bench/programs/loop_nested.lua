-- The scalar loop's work in two nested loops: 3000 rounds of 1000 iterations.
local s = 0
local c = 0
for a = 1, 3000 do
  for b = 1, 1000 do
    local t = (b * 7 + 3) % 1000
    if t < 500 then
      s = s + t
    else
      c = c + 1
    end
  end
end
print(string.format("sum %d count %d", s, c))

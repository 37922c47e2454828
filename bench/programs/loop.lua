-- A scalar loop: integer arithmetic, modulo and a branch in every iteration.
local s = 0
local c = 0
for i = 1, 3000000 do
  local t = (i * 7 + 3) % 1000
  if t < 500 then
    s = s + t
  else
    c = c + 1
  end
end
print(string.format("sum %d count %d", s, c))

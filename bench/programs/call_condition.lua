-- The scalar loop with its test made by a function called inside the condition.
local function below(t, limit)
  return t < limit
end

local s = 0
local c = 0
for i = 1, 1000000 do
  local t = (i * 7 + 3) % 1000
  if below(t, 500) then
    s = s + t
  else
    c = c + 1
  end
end
print(string.format("sum %d count %d", s, c))

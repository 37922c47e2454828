-- Element reads in conditions: rises, falls and the sum of small values over an 8189-element array, repeated.
local SIZE = 8189
local v = {}
for i = 1, SIZE do
  v[i] = (i * 37 + 11) % 1000
end
local up, down, small
for pass = 1, 200 do
  up, down, small = 0, 0, 0
  for i = 2, SIZE do
    if v[i] > v[i - 1] then
      up = up + 1
    elseif v[i] < v[i - 1] then
      down = down + 1
    end
    if v[i] < 100 then
      small = small + v[i]
    end
  end
end
print(string.format("up %d down %d small %d", up, down, small))

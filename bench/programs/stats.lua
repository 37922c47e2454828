-- Sorting and statistics over arrays, repeated on shifted data.
-- The data come from a small linear congruential generator so that every language draws the same numbers.
-- Ranks: a run of k > 1 equal values starting at sorted position p gets the rank p + 1/k, a single value p.
local function rank(y, n)
  local order = {}
  for i = 1, n do
    order[i] = i
  end
  table.sort(order, function(i, j) return y[i] < y[j] end)
  local ranks = {}
  local p = 1
  while p <= n do
    local value = y[order[p]]
    local q = p + 1
    while q <= n and y[order[q]] == value do
      q = q + 1
    end
    local k = q - p
    local r = p
    if k > 1 then
      r = p + 1 / k
    end
    for t = p, q - 1 do
      ranks[order[t]] = r
    end
    p = q
  end
  return ranks
end

-- Element j of the result (j = w .. n) is the mean of y[j - w + 1 .. j].
local function moving_average(y, n, w)
  local m = {}
  for j = w, n do
    local s = 0.0
    for i = j - w + 1, j do
      s = s + y[i]
    end
    m[j] = s / w
  end
  return m
end

local N = 4000
local seed = 1
local x = {}
for i = 1, N do
  seed = (seed * 75 + 74) % 65537
  x[i] = (seed % 1000) / 16
end
local acc = 0.0
local s, k
for r = 1, 200 do
  local y = {}
  for i = 1, N do
    y[i] = x[i] + r
  end
  s = {}
  for i = 1, N do
    s[i] = y[i]
  end
  table.sort(s)
  k = rank(y, N)
  local m = moving_average(y, N, 10)
  local sum, max, min = 0.0, y[1], y[1]
  for i = 1, N do
    local v = y[i]
    sum = sum + v
    if v > max then
      max = v
    end
    if v < min then
      min = v
    end
  end
  acc = acc + s[1] + s[2000] + s[4000] + k[1] + k[4000] + sum + max - min + m[10] + m[4000]
end
print(string.format("acc %21.4f", acc))
print(string.format("median %13.4f", s[2000]))
print(string.format("rank %13.4f", k[2]))

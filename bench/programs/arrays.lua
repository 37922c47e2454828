-- Element-wise arithmetic over arrays whose index ranges differ: every step runs over the common range.
-- An array is a table indexed by its own indices, with its first and last index beside it.
local a, b, c = {}, {}, {}
local alo, ahi, blo, bhi, clo, chi = 1, 8189, 50, 8189, 1, 8000
for i = alo, ahi do
  a[i] = i % 97 + 1.0
end
for i = blo, bhi do
  b[i] = (i % 89) * 0.5
end
for i = clo, chi do
  c[i] = i % 13 + 0.25
end
local e, elo, ehi = {}, alo, ahi
for i = alo, ahi do
  e[i] = a[i] * 0
end
for r = 1, 2000 do
  local lo = math.max(elo, alo, blo, clo)
  local hi = math.min(ehi, ahi, bhi, chi)
  local n = {}
  for i = lo, hi do
    n[i] = (e[i] + a[i] * b[i] - c[i]) / 2 + r
  end
  e, elo, ehi = n, lo, hi
end
local total = 0.0
for i = elo, ehi do
  total = total + e[i]
end
print(string.format("range %d..%d", elo, ehi))
print(string.format("total %17.4f", total))
for _, i in ipairs({50, 4321, 8000}) do
  print(string.format("e[%d] %15.6f", i, e[i]))
end

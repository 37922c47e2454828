-- The sieve of every number up to 8189, its inner loop a numeric for with a variable step, repeated.
local SIZE = 8189
local count, last
for pass = 1, 200 do
  local flags = {}
  for i = 1, SIZE do
    flags[i] = true
  end
  count = 0
  for i = 2, SIZE do
    if flags[i] then
      count = count + 1
      last = i
      for j = i + i, SIZE, i do
        flags[j] = false
      end
    end
  end
end
print(string.format("primes %d last %d", count, last))

-- Element access in loops: the sieve of odd numbers over an 8189-element array, repeated.
-- Element i stands for the odd number 2 * i + 1.
local SIZE = 8189
local count, prime
for pass = 1, 50 do
  local flags = {}
  for i = 1, SIZE do
    flags[i] = true
  end
  count = 0
  for i = 1, SIZE do
    if flags[i] then
      prime = i + i + 1
      local k = i + prime
      while k <= SIZE do
        flags[k] = false
        k = k + prime
      end
      count = count + 1
    end
  end
end
print(string.format("primes %d last %d", count, prime))

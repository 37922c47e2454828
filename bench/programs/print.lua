-- Formatting numbers into standard output, one line each.
local write, format = io.write, string.format
for i = 1, 100000 do
  write(format("%10.3f\n", i / 7))
end

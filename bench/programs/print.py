# Formatting numbers into standard output, one line each.
for i in range(1, 100001):
    print("%10.3f" % (i / 7))

# Strings: building by concatenation, then searching and taking apart.
# Positions are kept 1-based, as the other versions count them.
found = 0
total = 0
for r in range(1, 1001):
    s = ""
    for i in range(1, 1001):
        s = s + chr(65 + (i * 7 + r) % 26)
    p = s.find("AH") + 1
    while p > 0:
        found = found + 1
        p = s.find("AH", p) + 1
    t = s[:20] + "-" * 5 + s[-20:]
    for j in range(1, 101):
        u = s[j * 9 - 1:j * 9 + 3]
        total = total + ord(u[0]) + t.find(u[-1]) + 1
    total = total + len(t) + len(s)
print("found %d total %d" % (found, total))
print("last " + t)

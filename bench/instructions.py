#!/usr/bin/python3
"""Instructions per unit of work, counted by callgrind: Tessarin beside Lua 5.4 and Python 3 on the programs of
bench/programs whose cost is one repeated unit (a loop iteration, a call, a pass of the sieve). Each program runs
twice, with its count at n and at 2n, so that start-up and the last PRINT cancel out: the count per unit is the
difference of the two totals over the difference of the units. Counting instructions is free of the machine's
noise, so each change to the interpreter can be measured on its own; `make bench` times whole runs instead.

Only the standard library is used; valgrind, lua5.4 and python3 are called by their system paths. A peer that is
not installed is shown as a dash. A run of all the programs keeps its table as the last section of
bench/RESULTS.md (the rest of the file is `make bench`'s). Environment: BENCH_ONLY (names of the programs,
separated by blanks).
"""

import argparse
import datetime
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
RESULTS = os.path.join(HERE, "RESULTS.md")
HEADING = "## Instructions per unit of work"

VALGRIND = "/usr/bin/valgrind"
PEERS = [("lua", ".lua", "/usr/bin/lua5.4"), ("python", ".py", "/usr/bin/python3")]


def fib_calls(n):
    """Calls that Fib(n) makes, itself included."""
    a, b = 1, 1  # calls of Fib(0), Fib(1)
    for _ in range(n - 1):
        a, b = b, a + b + 1
    return b if n >= 1 else a


# name, the unit, the two sizes, the units of a size, and per file suffix the text that holds the size (a
# format taking the size, and the text it replaces).
BENCHMARKS = [
    ("loop", "iteration", (100000, 200000), lambda n: n,
     {".tsn": ("FOR i = 1 TO {}", "FOR i = 1 TO 3000000"),
      ".lua": ("for i = 1, {} do", "for i = 1, 3000000 do"),
      ".py": ("range(1, {} + 1)", "range(1, 3000001)")}),
    ("fib", "call", (17, 18), fib_calls,
     {".tsn": ("Fib({})", "Fib(27)"), ".lua": ("fib({})", "fib(27)"), ".py": ("fib({})", "fib(27)")}),
    ("select", "iteration", (50000, 100000), lambda n: n,
     {".tsn": ("FOR i = 1 TO {}", "FOR i = 1 TO 1000000"),
      ".lua": ("for i = 1, {} do", "for i = 1, 1000000 do"),
      ".py": ("range(1, {} + 1)", "range(1, 1000001)")}),
    ("elements", "pass", (1, 2), lambda n: n,
     {".tsn": ("FOR pass = 1 TO {}", "FOR pass = 1 TO 50"),
      ".lua": ("for pass = 1, {} do", "for pass = 1, 50 do"),
      ".py": ("range({})", "range(50)")}),
    # The same work written other ways: each counts the unit of the program it varies, so that its row reads
    # beside that program's.
    ("loop_nested", "iteration", (100, 200), lambda n: n * 1000,
     {".tsn": ("FOR a = 1 TO {}", "FOR a = 1 TO 3000"),
      ".lua": ("for a = 1, {} do", "for a = 1, 3000 do"),
      ".py": ("range(1, {} + 1)", "range(1, 3001)")}),
    ("call_condition", "iteration", (50000, 100000), lambda n: n,
     {".tsn": ("FOR i = 1 TO {}", "FOR i = 1 TO 1000000"),
      ".lua": ("for i = 1, {} do", "for i = 1, 1000000 do"),
      ".py": ("range(1, {} + 1)", "range(1, 1000001)")}),
    ("select_text", "iteration", (50000, 100000), lambda n: n,
     {".tsn": ("FOR i = 1 TO {}", "FOR i = 1 TO 1000000"),
      ".lua": ("for i = 1, {} do", "for i = 1, 1000000 do"),
      ".py": ("range(1, {} + 1)", "range(1, 1000001)")}),
    ("sieve_step", "pass", (1, 2), lambda n: n,
     {".tsn": ("FOR pass = 1 TO {}", "FOR pass = 1 TO 200"),
      ".lua": ("for pass = 1, {} do", "for pass = 1, 200 do"),
      ".py": ("range({})", "range(200)")}),
    ("elements_condition", "pass", (1, 2), lambda n: n,
     {".tsn": ("FOR pass = 1 TO {}", "FOR pass = 1 TO 200"),
      ".lua": ("for pass = 1, {} do", "for pass = 1, 200 do"),
      ".py": ("range({})", "range(200)")}),
]

COLLECTED = re.compile(r"Collected\s*:\s*(\d+)")


def count(command, cwd):
    """Instructions that the command executes, all its threads together. Python's hashes are seeded alike in
    every run, so that its counts repeat exactly."""
    run = subprocess.run([VALGRIND, "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, PYTHONHASHSEED="0"))
    found = COLLECTED.findall(run.stderr)
    if run.returncode != 0 or not found:
        sys.exit("bench-instructions: %s failed:\n%s" % (" ".join(command), run.stderr[-2000:]))
    return int(found[-1])


def per_unit(name, suffix, command, sizes, units, sizes_text, scratch):
    source = os.path.join(PROGRAMS, name + suffix)
    if not os.path.exists(source):
        return None
    with open(source, encoding="utf-8") as f:
        text = f.read()
    pattern, original = sizes_text[suffix]
    if original not in text:
        sys.exit("bench-instructions: %s does not hold %r" % (source, original))
    totals = []
    for n in sizes:
        path = os.path.join(scratch, "%s_%d%s" % (name, n, suffix))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(original, pattern.format(n)))
        totals.append(count(command + [os.path.basename(path)], scratch))
    return (totals[1] - totals[0]) / (units(sizes[1]) - units(sizes[0]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tessarin", required=True)
    args = parser.parse_args()
    if not os.path.exists(VALGRIND):
        sys.exit("bench-instructions: valgrind is not installed")
    tessarin = os.path.abspath(args.tessarin)
    only = os.environ.get("BENCH_ONLY", "").split()
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, unit, sizes, units, sizes_text in BENCHMARKS:
            if only and name not in only:
                continue
            row = [name, unit, per_unit(name, ".tsn", [tessarin, "--run"], sizes, units, sizes_text, scratch)]
            for _, suffix, program in PEERS:
                row.append(per_unit(name, suffix, [program], sizes, units, sizes_text, scratch)
                           if os.path.exists(program) else None)
            rows.append(row)
            print("%s done" % name, file=sys.stderr)

    def shown(value):
        if value is None:
            return "–"
        if value >= 1e6:
            return "%.1f M" % (value / 1e6)
        return "{:,}".format(round(value))

    def ratio(value, peer):
        if value is None or not peer:
            return "–"
        return "%.1f×" % (value / peer)

    lines = ["| program (bench/programs) | unit | tessarin | lua | python | tessarin / lua | tessarin / python |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for name, unit, tessarin_count, lua_count, python_count in rows:
        cells = [shown(v) for v in (tessarin_count, lua_count, python_count)]
        cells += [ratio(tessarin_count, lua_count), ratio(tessarin_count, python_count)]
        lines.append("| %s | %s | %s |" % (name, unit, " | ".join(cells)))
    print("\n".join(lines))
    if only:
        return
    section = [
        HEADING,
        "",
        "The last run of `make bench-instructions` (%s): instructions counted by callgrind per unit of work, each "
        "program run at two sizes so that start-up cancels out." % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "",
    ] + lines + [""]
    try:
        with open(RESULTS, encoding="utf-8") as f:
            previous = f.read()
    except OSError:
        previous = ""
    # Only this section is replaced: what comes before it is `make bench`'s, what follows it (notes on the
    # profile) stays.
    at = previous.find("\n" + HEADING)
    before = previous[:at] if at >= 0 else previous
    after = ""
    if at >= 0:
        following = previous.find("\n## ", at + 1)
        if following >= 0:
            after = previous[following:]
    with open(RESULTS, "w", encoding="utf-8") as out:
        out.write(before.rstrip("\n") + "\n\n" + "\n".join(section) + after)
    print("Written to " + os.path.relpath(RESULTS), file=sys.stderr)


if __name__ == "__main__":
    main()

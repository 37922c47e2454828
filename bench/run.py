#!/usr/bin/python3
"""Side-by-side benchmarks: every program in bench/programs runs in Tessarin and in its peers (Python, Python with
numpy, Lua 5.4, yabasic) and as C++ compiled with -O2, the limit. The runner checks that all versions of a program
print the same text, times each with hyperfine (median of BENCH_RUNS runs after one warm-up run), measures the peak
memory of `tessarin --run`, prints one table and keeps it in bench/RESULTS.md.

Only the standard library is used. The interpreters are called by their system paths, so that a python3 of a
virtual environment or a version manager on PATH is never measured by accident. No two benchmark processes ever
run at the same time.

Environment: BENCH_RUNS (timed runs per command, default 5), BENCH_ONLY (names of the benchmarks to run, separated
by blanks; RESULTS.md is written only by a run of all of them), CXX (the C++ compiler, default g++).
"""

import argparse
import datetime
import json
import os
import platform
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
RESULTS = os.path.join(HERE, "RESULTS.md")
INSTRUCTIONS_HEADING = "## Instructions per unit of work"

# In table order, with what each one measures.
BENCHMARKS = [
    ("loop", "scalar loop of 3,000,000 iterations: arithmetic, MOD, IF"),
    ("fib", "recursive function, Fib(27)"),
    ("loop_nested", "the scalar loop's work in nested FOR loops, 3000 rounds of 1000"),
    ("call_condition", "a user function called in the IF condition of a loop of 1,000,000"),
    ("select", "SELECT CASE dispatch in a loop of 1,000,000"),
    ("select_text", "SELECT CASE on a text value in a loop of 1,000,000"),
    ("strings", "building and searching strings, 1000 strings of 1000 characters"),
    ("elements", "element access: sieve over 8189 elements, 50 passes"),
    ("sieve_step", "the sieve of every number to 8189 with a FOR of variable STEP, 200 passes"),
    ("elements_condition", "element reads in IF and ELSEIF conditions over 8189 elements, 200 passes"),
    ("arrays", "element-wise arithmetic over 8189 elements, differing ranges, 2000 times"),
    ("stats", "sort, rank, sum, max, min, moving average over 4000 elements, 200 times"),
    ("print", "100,000 numbers formatted with PRINT USING"),
    ("startup", "an empty program"),
]

PYTHON = "/usr/bin/python3"

# (column name, file suffix, command before the file); "c++" is built first and runs on its own.
IMPLEMENTATIONS = [
    ("tessarin", ".tsn", None),
    ("python", ".py", [PYTHON]),
    ("numpy", "_numpy.py", [PYTHON]),
    ("lua", ".lua", ["/usr/bin/lua5.4"]),
    ("yabasic", ".yab", ["/usr/bin/yabasic"]),
    ("c++", ".cpp", None),
]
INTERPRETER_PEERS = ["python", "numpy", "lua", "yabasic"]


def fail(message):
    print("bench: " + message, file=sys.stderr)
    sys.exit(1)


def command_output(command):
    """The first line a tool prints about its version, or "?" when it cannot be run."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError:
        return "?"
    text = (done.stdout or done.stderr).strip()
    # Some tools follow their version with a copyright notice on the same line, after two blanks.
    return text.splitlines()[0].split("  ")[0] if text else "?"


def build_cpp(name, source, build_dir):
    os.makedirs(build_dir, exist_ok=True)
    target = os.path.join(build_dir, name)
    compiler = os.environ.get("CXX", "g++")
    command = [compiler, "-std=c++20", "-O2", "-o", target, source]
    if subprocess.run(command, check=False).returncode != 0:
        fail("cannot compile " + source)
    return [target]


def commands_for(name, tessarin, build_dir):
    """The command of every version of one benchmark that exists, by implementation."""
    commands = {}
    for implementation, suffix, prefix in IMPLEMENTATIONS:
        source = os.path.join(PROGRAMS, name + suffix)
        if not os.path.exists(source):
            continue
        if implementation == "tessarin":
            commands[implementation] = [tessarin, "--run", source]
        elif implementation == "c++":
            commands[implementation] = build_cpp(name, source, build_dir)
        else:
            commands[implementation] = prefix + [source]
    if "tessarin" not in commands:
        fail("no Tessarin version of " + name)
    return commands


def check_outputs(name, commands):
    """Runs every version once; all must end normally and print exactly what the Tessarin version prints."""
    outputs = {}
    for implementation, command in commands.items():
        done = subprocess.run(command, capture_output=True, check=False)
        if done.returncode != 0:
            fail("%s %s ended with status %d:\n%s" % (name, implementation, done.returncode,
                                                      done.stderr.decode(errors="replace")))
        outputs[implementation] = done.stdout
    expected = outputs["tessarin"]
    wrong = [implementation for implementation, text in outputs.items() if text != expected]
    if wrong:
        for implementation in wrong:
            print("%s: %s prints something other than what tessarin prints" % (name, implementation), file=sys.stderr)
            show_difference(expected, outputs[implementation])
        fail("the versions of %s disagree" % name)
    lines = expected.count(b"\n")
    print("%s: %d versions agree on %d line%s of output" % (name, len(outputs), lines, "" if lines == 1 else "s"))


def show_difference(expected, actual):
    expected_lines = expected.decode(errors="replace").splitlines()
    actual_lines = actual.decode(errors="replace").splitlines()
    for number, (want, got) in enumerate(zip(expected_lines, actual_lines), 1):
        if want != got:
            print("  line %d: tessarin %r, other %r" % (number, want, got), file=sys.stderr)
            return
    print("  tessarin prints %d lines, the other %d" % (len(expected_lines), len(actual_lines)), file=sys.stderr)


def time_commands(name, commands, runs):
    """Median wall time in seconds of every command, from one hyperfine run over all of them."""
    with tempfile.TemporaryDirectory() as scratch:
        export = os.path.join(scratch, "times.json")
        command = ["hyperfine", "--shell=none", "--warmup", "1", "--runs", str(runs), "--style", "basic",
                   "--export-json", export]
        for implementation, words in commands.items():
            command += ["--command-name", "%s %s" % (name, implementation), shlex.join(words)]
        if subprocess.run(command, check=False).returncode != 0:
            fail("hyperfine failed on " + name)
        with open(export, encoding="utf-8") as exported:
            results = json.load(exported)["results"]
    return {implementation: result["median"] for implementation, result in zip(commands, results)}


def peak_memory_kib(command):
    """The maximum resident set size of one run, in KiB, as GNU time reports it."""
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, "memory")
        with open(os.devnull, "wb") as sink:
            done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, stdout=sink,
                                  stderr=subprocess.DEVNULL, check=False)
        if done.returncode != 0:
            fail("cannot measure the memory of " + shlex.join(command))
        with open(report, encoding="utf-8") as text:
            return int(text.read().split()[-1])


def seconds_text(seconds):
    if seconds is None:
        return "–"
    if seconds >= 1:
        return "%.2f s" % seconds
    if seconds >= 0.01:
        return "%.0f ms" % (seconds * 1000)
    return "%.1f ms" % (seconds * 1000)


def ratio_text(numerator, denominator):
    if denominator <= 0:
        return "–"
    ratio = numerator / denominator
    return ("%.0f×" if ratio >= 100 else "%.1f×") % ratio


def table(rows):
    columns = [implementation for implementation, _, _ in IMPLEMENTATIONS]
    header = ["benchmark"] + columns + ["tessarin / fastest peer", "tessarin / c++", "tessarin peak memory"]
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|"]
    for name, medians, memory in rows:
        cells = [name] + [seconds_text(medians.get(column)) for column in columns]
        peers = [(medians[peer], peer) for peer in INTERPRETER_PEERS if peer in medians]
        if peers:
            fastest, peer = min(peers)
            cells.append("%s (%s)" % (ratio_text(medians["tessarin"], fastest), peer))
        else:
            cells.append("–")
        cells.append(ratio_text(medians["tessarin"], medians["c++"]) if "c++" in medians else "–")
        cells.append("%.1f MiB" % (memory / 1024))
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def machine_description(runs):
    cpu = "?"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    numpy_version = command_output([PYTHON, "-c", "import numpy; print('numpy', numpy.__version__)"])
    tools = [
        command_output([PYTHON, "--version"]),
        numpy_version,
        command_output(["/usr/bin/lua5.4", "-v"]),
        command_output(["/usr/bin/yabasic", "--version"]),
        command_output([os.environ.get("CXX", "g++"), "--version"]),
        command_output(["hyperfine", "--version"]),
    ]
    return [
        "Machine: %s, %d cores, %s %s." % (cpu, os.cpu_count() or 0, platform.system(), platform.release()),
        "Peers: " + "; ".join(tools) + ".",
        "Each time is the median wall time of %d runs after one warm-up run (hyperfine); standard output goes to "
        "/dev/null. Peak memory is the maximum resident set size of one `tessarin --run`." % runs,
    ]


def main():
    parser = argparse.ArgumentParser(description="Times Tessarin against its peers.")
    parser.add_argument("--tessarin", required=True, help="the tessarin executable")
    parser.add_argument("--build-dir", required=True, help="where the C++ versions are built")
    arguments = parser.parse_args()
    tessarin = os.path.abspath(arguments.tessarin)
    if not os.access(tessarin, os.X_OK):
        fail("no tessarin executable at " + tessarin)
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    if runs < 1:
        fail("BENCH_RUNS must be at least 1")
    names = [name for name, _ in BENCHMARKS]
    only = os.environ.get("BENCH_ONLY", "").split()
    unknown = [name for name in only if name not in names]
    if unknown:
        fail("unknown benchmark: " + " ".join(unknown))
    selected = [name for name in names if not only or name in only]

    started = datetime.datetime.now()
    rows = []
    for name in selected:
        commands = commands_for(name, tessarin, os.path.abspath(arguments.build_dir))
        check_outputs(name, commands)
        medians = time_commands(name, commands, runs)
        memory = peak_memory_kib(commands["tessarin"])
        rows.append((name, medians, memory))
    elapsed = datetime.datetime.now() - started

    result = table(rows)
    print()
    print(result)
    print()
    print("The whole run took %d s." % elapsed.total_seconds())
    if selected != names:
        return
    descriptions = "\n".join("- `%s`: %s" % benchmark for benchmark in BENCHMARKS)
    text = "\n".join([
        "# Benchmark results",
        "",
        "The last full run of `make bench` (%s, %d s)." % (started.strftime("%Y-%m-%d %H:%M"),
                                                          elapsed.total_seconds()),
        "",
    ] + machine_description(runs) + [
        "",
        result,
        "",
        "The fastest peer is the fastest of the interpreters (Python, Python with numpy, Lua, yabasic); C++ is "
        "compiled with -O2 and stands for the limit. A dash means the language has no version of the program.",
        "",
        descriptions,
        "",
    ])
    # The instruction counts of `make bench-instructions` are a section of their own, kept as they stand.
    try:
        with open(RESULTS, encoding="utf-8") as f:
            previous = f.read()
    except OSError:
        previous = ""
    kept = previous.find("\n" + INSTRUCTIONS_HEADING)
    if kept >= 0:
        text += previous[kept:]
    with open(RESULTS, "w", encoding="utf-8") as out:
        out.write(text)
    print("Written to " + os.path.relpath(RESULTS))


if __name__ == "__main__":
    main()

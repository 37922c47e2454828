#!/usr/bin/env python3
"""Checks the calendar against Python's datetime and an independent reading of date-time texts.

Usage: calendar_crosscheck.py PATH_TO_calendar_dump

Day numbers count from 30 December 1899 (day 0), so day 2 is 1 January 1900. Between 1801 and 2099 this
calendar's leap rule agrees with the Gregorian one that datetime uses, which makes datetime a fair judge of every
day number, weekday, month carry and AddToDate result whose arithmetic stays in those years.
"""
import datetime
import random
import re
import subprocess
import sys

DUMP = sys.argv[1]
BASE = datetime.date(1899, 12, 30).toordinal()
FIRST_DAY, LAST_DAY, LAST_SECOND = 2, 73050, 86399
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
               "October", "November", "December"]
failures = []


def fail(what):
    failures.append(what)
    if len(failures) <= 30:
        print("FAIL:", what)


def run(mode, requests=None):
    result = subprocess.run([DUMP, mode], input=None if requests is None else "\n".join(requests) + "\n",
                            capture_output=True, text=True, check=True)
    return result.stdout.splitlines()


def day_of_year_366(date):
    """The day of the year on a 366-day calendar: 1 March is day 61 in every year."""
    if date.month <= 2:
        return date.timetuple().tm_yday
    return datetime.date(2000, date.month, date.day).timetuple().tm_yday


def clamp(day, seconds):
    if day < FIRST_DAY:
        return (FIRST_DAY, 0)
    if day > LAST_DAY:
        return (LAST_DAY, LAST_SECOND)
    return (day, min(max(seconds, 0), LAST_SECOND))


def expected_make(y, m, d, h, mi, s):
    """MakeDateTime's result, or None when the carried year leaves the years datetime can judge."""
    carry_days, seconds = divmod((h * 60 + mi) * 60 + s, 86400)
    year_carry, k = divmod(m - 1, 12)
    year = y + year_carry
    offset = (d - 1) + carry_days
    if year > 2099 and offset >= 0:
        return (LAST_DAY, LAST_SECOND)
    if year < 1801 and offset <= 0:
        return (FIRST_DAY, 0)
    if not 1801 <= year <= 2099:
        return None
    return clamp(datetime.date(year, k + 1, 1).toordinal() - BASE + offset, seconds)


def check_days():
    lines = run("days")
    if len(lines) != LAST_DAY - FIRST_DAY + 1:
        fail(f"days: {len(lines)} lines")
    for line in lines:
        day, year, month, dom, doy, weekday, back = map(int, line.split())
        date = datetime.date.fromordinal(BASE + day)
        want = (date.year, date.month, date.day, day_of_year_366(date), date.isoweekday(), day)
        if (year, month, dom, doy, weekday, back) != want:
            fail(f"day {day}: got {(year, month, dom, doy, weekday, back)} want {want}")


def check_seconds():
    lines = run("seconds")
    if len(lines) != LAST_SECOND + 1:
        fail(f"seconds: {len(lines)} lines")
    for line in lines:
        second, h, m, s, back = map(int, line.split())
        if (h, m, s, back) != (second // 3600, second // 60 % 60, second % 60, second):
            fail(f"second {second}: got {(h, m, s, back)}")


def check_make_and_add(rng):
    requests, wanted = [], []
    # MakeDateTime with fields out of range in every direction (16-bit values, as the language passes them).
    while len(requests) < 20000:
        y = rng.choice([rng.randint(1801, 2099), rng.randint(1700, 2200)])
        fields = [y, rng.randint(-400, 400), rng.randint(-32768, 32767), rng.randint(-500, 500),
                  rng.randint(-32768, 32767), rng.randint(-32768, 32767)]
        if rng.random() < 0.5:  # mostly small carries, where most results are in range
            fields[1:] = [rng.randint(-13, 25), rng.randint(-40, 70), rng.randint(-30, 50), rng.randint(-70, 130),
                          rng.randint(-70, 130)]
        want = expected_make(*fields)
        if want is None:
            continue
        requests.append("make " + " ".join(map(str, fields)))
        wanted.append(("make", fields, want))
    # AddToDateTime: amounts far beyond 16 bits must be summed exactly, then clamped.
    while len(requests) < 40000:
        day, sec = rng.randint(-5, 73055), rng.randint(-10, 86410)
        if rng.random() < 0.5:
            amounts = [rng.randint(-3, 3), rng.randint(-30, 30), rng.randint(-400, 400), rng.randint(-50, 50),
                       rng.randint(-100, 100), rng.randint(-100, 100)]
        else:
            scale = rng.choice([10 ** 5, 10 ** 9, 10 ** 17, 2 ** 62])
            amounts = [rng.randint(-scale, scale) // k for k in (366 * 12 * 1000, 1000 * 12, 1000, 24, 1440, 1)]
            amounts = [a if rng.random() < 0.5 else 0 for a in amounts]
        c = datetime.date.fromordinal(BASE + clamp(day, sec)[0])
        s = clamp(day, sec)[1]
        fields = [c.year + amounts[0], c.month + amounts[1], c.day + amounts[2], s // 3600 + amounts[3],
                  s // 60 % 60 + amounts[4], s % 60 + amounts[5]]
        want = expected_make(*fields)
        if want is None:
            continue
        requests.append(f"add {day} {sec} " + " ".join(map(str, amounts)))
        wanted.append(("add", (day, sec, amounts), want))
    # SplitDateTime clamps what it is given.
    for day, sec in [(0, 5000), (1, 0), (-(2 ** 31), 7), (73051, 0), (2 ** 31 - 1, 0), (100, -1), (100, 86400),
                     (100, 2 ** 31 - 1)]:
        d, s = clamp(day, sec)
        date = datetime.date.fromordinal(BASE + d)
        requests.append(f"split {day} {sec}")
        wanted.append(("split", (day, sec), (date.year, date.month, date.day, day_of_year_366(date),
                                              date.isoweekday(), s // 3600, s // 60 % 60, s % 60)))
    for answer, (verb, args, want) in zip(run("query", requests), wanted):
        got = tuple(map(int, answer.split()))
        if got != want:
            fail(f"{verb} {args}: got {got} want {want}")


# An independent reading of date-time texts: each piece is a regular expression, tried where the last one ended.
BLANKS = r"[\x00-\x20]*"
PIECES = [
    ("dmy", re.compile(r"(\d{1,2})-([^-]*)-" + BLANKS + r"(\d{1,4})(?!\d)")),
    ("mdy", re.compile(r"(\d{1,2})/" + BLANKS + r"(\d{1,2})/" + BLANKS + r"(\d{1,4})(?!\d)")),
    ("hms", re.compile(r"(\d{1,2}):" + BLANKS + r"(\d{1,2})(?!\d)(?::" + BLANKS + r"(\d{1,2})(?!\d))?(?:" + BLANKS +
                       r"([AaPp][Mm]))?")),
    ("hhmm", re.compile(r"(\d{4})(?!\d)")),
    ("yymmdd", re.compile(r"(\d{6})(?!\d)")),
]
SKIP = re.compile(BLANKS)


def reference_parse(text, split):
    date = time = None
    pos = SKIP.match(text, 0).end()
    while pos < len(text):
        for kind, pattern in PIECES:
            match = pattern.match(text, pos)
            if match:
                break
        else:
            return None
        g = match.groups()
        if kind in ("dmy", "mdy", "yymmdd"):
            if date is not None:
                return None
            if kind == "dmy":
                if len(g[1]) < 3 or g[1][:3].capitalize() not in MONTHS:
                    return None
                date = (int(g[2]), MONTHS.index(g[1][:3].capitalize()) + 1, int(g[0]))
            elif kind == "mdy":
                date = (int(g[2]), int(g[0]), int(g[1]))
            else:
                date = (int(g[0][:2]), int(g[0][2:4]), int(g[0][4:]))
        else:
            if time is not None:
                return None
            if kind == "hms":
                h, m, s = int(g[0]), int(g[1]), int(g[2] or 0)
                if g[3]:
                    if not 1 <= h <= 12:
                        return None
                    h = h % 12 + (12 if g[3][0] in "Pp" else 0)
                time = (h, m, s)
            else:
                time = (int(g[0][:2]), int(g[0][2:]), 0)
        pos = SKIP.match(text, match.end()).end()
    if date is None and time is None:
        return None
    year, month, day = date or (1900, 1, 1)
    if year < 100:
        year += 2000 if year < split else 1900
    elif not 1900 <= year <= 2099:
        return None
    try:
        ordinal = datetime.date(year, month, day).toordinal()
    except ValueError:
        return None
    h, m, s = time or (0, 0, 0)
    if h > 23 or m > 59 or s > 59:
        return None
    return (ordinal - BASE, (h * 60 + m) * 60 + s)


def written_forms(rng, date, h, m, s):
    """Ways of writing a date and a time that the reader accepts."""
    y2 = date.year % 100
    month_name = rng.choice([MONTHS[date.month - 1], MONTH_NAMES[date.month - 1]])
    month_name = rng.choice([month_name, month_name.upper(), month_name.lower()])
    dates = [f"{date.month}/{date.day}/{y2:02d}", f"{date.month:02d}/{date.day:02d}/{date.year}",
             f"{date.day}-{month_name}-{rng.choice([y2, date.year])}", f"{y2:02d}{date.month:02d}{date.day:02d}"]
    h12 = h % 12 or 12
    times = [f"{h}:{m:02d}", f"{h:02d}:{m}:{s}", f"{h12}:{m:02d}{rng.choice(['', ' ', '  '])}"
             f"{rng.choice(['AM', 'am', 'aM'] if h < 12 else ['PM', 'pm', 'Pm'])}", f"{h:02d}{m:02d}"]
    d, t = rng.choice(dates), rng.choice(times)
    blank = lambda: rng.choice(["", " ", "\t", "  "])
    return rng.choice([blank() + d + blank(), blank() + t + blank(), d + " " + blank() + t, t + " " + blank() + d])


def mutate(rng, text):
    choice = rng.randrange(4)
    if choice == 0 or not text:  # truncated
        return text[:rng.randrange(len(text) + 1)]
    i = rng.randrange(len(text) + 1)
    if choice == 1:  # something inserted
        return text[:i] + rng.choice("0123456789/-: aPMx") + text[i:]
    if choice == 2:  # one character removed
        return text[:i] + text[i + 1:]
    return text + rng.choice(["x", "0", "/", "-", ":", " 1", " 10:30", " 1/1/1", "AM", "M"])  # trailing text


def check_parse(rng):
    texts = ["", " ", "10:30", "3/7/91", "7-Mar-91", "910307", "7-March-1991", "31/12/91", "2/29/1900", "2/29/2000",
             "1/1/49", "1/1/50", "12:00 AM", "12:00PM", "0:30 AM", "13:00 PM", "24:00", "23:59:60", "2400", "2359",
             "1/1/1899", "12/31/2099", "1/1/2100", "1/1/0", "1/1/100", "1-Ma-91", "1-Xyz-91", "1-Mar91", "1/2",
             "1/2/", "10:", "10:30:", "10:30 P", "1030 10:30", "3/7/91 910307", "0/1/91", "1/0/91", "00000000",
             "1" * 300, "1/1/" + "9" * 260, "\t3/7/91\t", "10:30:15 3/7/91", "3/7/9110:30", "10:30PM3/7/91"]
    for _ in range(6000):
        date = datetime.date.fromordinal(BASE + rng.randint(FIRST_DAY, LAST_DAY))
        text = written_forms(rng, date, rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
        texts.append(text)
        texts.append(mutate(rng, text))
        texts.append(mutate(rng, mutate(rng, text)))
    alphabet = "0123456789/-: \tAaPpMmJanFebMarx"
    texts += ["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 14))) for _ in range(6000)]
    texts += [f"{rng.randint(0, 99)}/{rng.randint(0, 35)}/{rng.randint(0, 2200)} "
              f"{rng.randint(0, 30)}:{rng.randint(0, 70)}:{rng.randint(0, 70)}" for _ in range(3000)]
    splits = [rng.choice([0, 1, 49, 50, 51, 99, 100, rng.randint(0, 100)]) for _ in texts]
    accepted = 0
    for text, split, answer in zip(texts, splits, run("query", [f"parse {sp} {t}" for t, sp in zip(texts, splits)])):
        ok, day, seconds = map(int, answer.split())
        want = reference_parse(text, split)
        accepted += want is not None
        if (ok == 1) != (want is not None) or (day, seconds) != (want or (0, 0)):
            fail(f"parse {text!r} split {split}: got {(ok, day, seconds)} want {want}")
    if not len(texts) // 10 < accepted < len(texts) * 9 // 10:
        fail(f"parse cases are lopsided: {accepted} of {len(texts)} accepted")


def main():
    rng = random.Random(20240611)
    check_days()
    check_seconds()
    check_make_and_add(rng)
    check_parse(rng)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("calendar cross-check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Real programs read the worksheets FileExport writes.

Runs a program that exports the same columns as an Excel and a Lotus worksheet, then has python3-xlrd read the Excel
file and LibreOffice (headless) convert both files to CSV, and compares every value with what the program exported.

Usage: read_worksheets.py TESSARIN WORK_DIR PEER   (PEER: xlrd, soffice-xls or soffice-wks)
"""
import csv
import datetime
import os
import shutil
import subprocess
import sys

PROGRAM = r'''
x = {1.5, -2, 3, 1000.25}
count = {1, 2, 3, 4}
names = {"alpha", "be,ta", "a ""quoted"" text", ""}
when = {StrToDate("1/15/1991"), StrToDate("12/31/1999"), StrToDate("3/1/1900"), StrToDate("2/29/2000")}
FileExport("sheet.xls", _Excel, _Named, x, count, names, when)
FileExport("sheet.wks", _Lotus, _Named, x, count, names, when)
'''

EXPECTED = [
    ("x", "count", "names", "when"),
    (1.5, 1, "alpha", datetime.date(1991, 1, 15)),
    (-2, 2, "be,ta", datetime.date(1999, 12, 31)),
    (3, 3, 'a "quoted" text', datetime.date(1900, 3, 1)),
    (1000.25, 4, "", datetime.date(2000, 2, 29)),
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def export(tessarin, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "export.tsn"), "w") as f:
        f.write(PROGRAM)
    run = subprocess.run([tessarin, "--run", "export.tsn"], cwd=work, capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        fail("the export did not run: " + run.stderr)


def serial_of(date):
    # Day serials count 1 March 1900 as day 61, as the worksheets do.
    return (date - datetime.date(1899, 12, 30)).days


def same(expected, actual):
    if isinstance(expected, datetime.date):
        # A peer that shows no date formats for the cells still holds the same day serial.
        if isinstance(actual, str):
            try:
                return float(actual) == serial_of(expected)
            except ValueError:
                return False
        return expected == actual
    if isinstance(expected, (int, float)):
        try:
            return abs(float(actual) - expected) < 1e-9
        except (TypeError, ValueError):
            return False
    return expected == actual


def compare(rows, peer):
    if len(rows) < len(EXPECTED):
        fail("%s read %d rows, expected %d: %r" % (peer, len(rows), len(EXPECTED), rows))
    for r, expected_row in enumerate(EXPECTED):
        row = list(rows[r]) + [""] * len(expected_row)
        for c, expected in enumerate(expected_row):
            if not same(expected, row[c]):
                fail("%s: row %d column %d is %r, expected %r" % (peer, r, c, row[c], expected))
    print("%s read every value" % peer)


def read_xlrd(work):
    import xlrd
    book = xlrd.open_workbook(os.path.join(work, "sheet.xls"), logfile=open(os.devnull, "w"))
    sheet = book.sheet_by_index(0)
    rows = []
    for r in range(sheet.nrows):
        row = []
        for cell in sheet.row(r):
            if cell.ctype == xlrd.XL_CELL_DATE:
                row.append(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode).date())
            else:
                row.append(cell.value)
        rows.append(row)
    return rows


def parse_csv_value(text):
    for layout in ("%m/%d/%Y", "%m/%d/%y", "%d-%b-%y", "%d-%b-%Y", "%Y-%m-%d"):
        try:
            return datetime.datetime.strptime(text, layout).date()
        except ValueError:
            pass
    return text


def read_soffice(work, name):
    profile = os.path.join(work, "profile")
    out = os.path.join(work, "csv-" + name.replace(".", "-"))
    run = subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", "csv", "--outdir", out,
         os.path.join(work, name)], capture_output=True, text=True, timeout=180)
    converted = os.path.join(out, os.path.splitext(name)[0] + ".csv")
    if not os.path.exists(converted):
        fail("LibreOffice did not convert %s: %s %s" % (name, run.stdout, run.stderr))
    with open(converted, newline="", encoding="latin-1") as f:
        return [[parse_csv_value(v) for v in row] for row in csv.reader(f)]


def main():
    tessarin, work, peer = sys.argv[1:4]
    export(tessarin, work)
    if peer == "xlrd":
        compare(read_xlrd(work), "xlrd")
    elif peer == "soffice-xls":
        compare(read_soffice(work, "sheet.xls"), "LibreOffice (Excel)")
    elif peer == "soffice-wks":
        compare(read_soffice(work, "sheet.wks"), "LibreOffice (Lotus)")
    else:
        fail("unknown peer " + peer)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""tools/line-report on a small line of three stations (fixture.py): the
figures in the page and in the summary are the ones counted here from the
table of runs, the duplicate planted across two stations is flagged, every
line that cannot be read or was cut short is named, and the reader takes
what spreadsheets save."""
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from collections import Counter, defaultdict
from html.parser import HTMLParser

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture  # noqa: E402


def scratch_folder():
    """A folder for one test's files, removed when the tests end."""
    folder = tempfile.mkdtemp(prefix="line-report-")
    atexit.register(shutil.rmtree, folder, True)
    return folder


HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "line-report")
OUTCOMES = ("PASS", "FAIL", "STOPPED", "INTERRUPTED")


def run_report(folder, paths, *options):
    result = subprocess.run([TOOL, *options, "-o", "report.html", *paths], cwd=folder,
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"line-report failed ({result.returncode}): {result.stderr}")
    with open(os.path.join(folder, "report.html"), encoding="utf-8") as stream:
        return result.stdout, stream.read()


class Figures(HTMLParser):
    """The page's data-figure cells and its chart bars' ids."""

    def __init__(self, page):
        super().__init__()
        self.cells, self.open = {}, []
        self.feed(page)
        self.bars = set(re.findall(r'<g id="c\d+-((?:hours|rate|serials)-[^"]+)"', page))

    def handle_starttag(self, tag, attrs):
        name = dict(attrs).get("data-figure")
        self.open.append(name)
        if name is not None:
            self.cells[name] = ""

    def handle_endtag(self, tag):
        if self.open:
            self.open.pop()

    def handle_data(self, data):
        for name in self.open:
            if name is not None:
                self.cells[name] += data


def placed(run):
    return (run.station, run.time) not in fixture.REWRITTEN_TIMES


def rate(counter):
    tried = counter["PASS"] + counter["FAIL"]
    return f"{counter['PASS'] / tried * 100:.1f} % ({counter['PASS']} of {tried})"


def file_line(folder, path, text):
    """The line number at which text stands in the file."""
    with open(os.path.join(folder, path), encoding="utf-8-sig") as stream:
        for number, line in enumerate(stream, start=1):
            if line.rstrip("\r\n") == text:
                return number
    raise AssertionError(f"{text!r} is not in {path}")


class LineReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = scratch_folder()
        cls.paths = fixture.write_line(cls.folder)
        cls.summary, cls.page = run_report(cls.folder, cls.paths, "--pool", "pool")
        cls.figures = Figures(cls.page)

    def test_runs_per_station_and_line(self):
        counts = defaultdict(Counter)
        for run in fixture.RUNS:
            counts[run.station][run.outcome] += 1
            counts["line"][run.outcome] += 1
        for station, counter in counts.items():
            for outcome in OUTCOMES:
                self.assertEqual(self.figures.cells[f"{station}-{outcome}"], str(counter[outcome]), station)
            self.assertEqual(self.figures.cells[f"{station}-rate"], rate(counter))
            row = " ".join([station] + [str(counter[o]) for o in OUTCOMES] + [rate(counter)])
            self.assertIn(row, [" ".join(line.split()) for line in self.summary.splitlines()])

    def test_runs_per_hour_as_stacked_bars(self):
        bars = Counter()
        for run in filter(placed, fixture.RUNS):
            hour = f"{fixture.DAY.replace('-', '')}T{run.time[:2]}"
            bars[(f"hours-{run.station}", hour, run.outcome)] += 1
            bars[("hours-line", hour, run.outcome)] += 1
        expected = {f"{chart}-{hour}-{outcome}-{count}" for (chart, hour, outcome), count in bars.items()}
        self.assertEqual({bar for bar in self.figures.bars if bar.startswith("hours-")}, expected)
        for hour in sorted({hour for _, hour, _ in bars}):
            text = "  ".join(f"{o} {bars[('hours-line', hour, o)]}" for o in OUTCOMES)
            self.assertIn(f"  {fixture.DAY} {hour[-2:]}:00  {text}\n", self.summary)

    def test_pass_rate_per_day_with_its_counts(self):
        days = defaultdict(Counter)
        for run in fixture.RUNS:
            day = fixture.DAY if placed(run) else "time in another form"
            days[(day, run.station)][run.outcome] += 1
        cells = {name: text for name, text in self.figures.cells.items() if name.startswith("day-")}
        self.assertEqual(cells, {f"day-{day}-{station}": rate(counter) for (day, station), counter in days.items()})
        for day in (fixture.DAY, "time in another form"):
            text = "; ".join(f"{s} {rate(days[(day, s)])}" for s in ("S01", "S02", "S03") if (day, s) in days)
            self.assertIn(f"  {day}: {text}\n", self.summary)
        unplaced = len(fixture.REWRITTEN_TIMES)
        self.assertIn(f"Times in another form (counted, in no hour): {unplaced} lines (S02/HISTORY.CSV)\n",
                      self.summary)

    def test_failures_most_frequent_first(self):
        groups = defaultdict(Counter)
        for run in fixture.RUNS:
            if run.outcome in ("FAIL", "STOPPED"):
                groups[(run.outcome, run.text)][run.station] += 1
        order = sorted(groups.items(), key=lambda item: (-sum(item[1].values()), item[0]))
        self.assertGreater(sum(order[0][1].values()), sum(order[-1][1].values()))
        for index, ((outcome, text), where) in enumerate(order):
            stations = ", ".join(f"{s} {n}" for s, n in sorted(where.items()))
            count = sum(where.values())
            self.assertEqual(self.figures.cells[f"failure-{index}-count"], str(count))
            self.assertEqual(self.figures.cells[f"failure-{index}-text"], text)
            self.assertEqual(self.figures.cells[f"failure-{index}-stations"], stations)
            self.assertIn(f"  {count:>5}  {outcome:<8} {text}  [{stations}]\n", self.summary)
        self.assertNotIn(f"failure-{len(order)}-count", self.figures.cells)

    def test_duplicate_across_stations_is_flagged_at_the_top(self):
        passes = defaultdict(list)
        for run in fixture.RUNS:
            if run.command == "ISP" and run.outcome == "PASS":
                passes[fixture.serial(run.cnt)].append(run)
        duplicates = {serial: runs for serial, runs in passes.items() if len(runs) > 1}
        self.assertEqual(len(duplicates), 1)
        serial, runs = next(iter(duplicates.items()))
        lines = [f"{run.station}/HISTORY.CSV line "
                 f"{file_line(self.folder, f'{run.station}/HISTORY.CSV', self.tool_line(run))} ({run.station}): "
                 f"{self.tool_line(run)}" for run in runs]
        expected = (f"!!! SERIAL PASSED MORE THAN ONCE: 1\n{serial} passed 2 times:\n"
                    + "".join(f"  {line}\n" for line in lines))
        self.assertEqual(self.summary.split("\n\n")[1] + "\n", expected)
        self.assertEqual(self.figures.cells[f"duplicate-{serial}"],
                         f"{serial} passed 2 times" + "".join(lines))
        cnt = int(serial[8:], 16)
        self.assertEqual({bar for bar in self.figures.bars if "-passed_twice-" in bar},
                         {f"serials-{run.station}-passed_twice-{cnt:04x}-{cnt:04x}" for run in runs})
        self.assertIn("serials-S03-passed-0120-0122_0140-0140", self.figures.bars)
        alarm = self.page.index('class="alarm"')
        self.assertLess(alarm, self.page.index("<h2>"))

    def test_no_duplicate_is_one_green_line(self):
        folder = scratch_folder()
        once = [run for run in fixture.RUNS if not (run.station == "S03" and run.cnt == 0x107)]
        summary, page = run_report(folder, fixture.write_line(folder, once), "--pool", "pool")
        passed = len({run.cnt for run in once if run.command == "ISP" and run.outcome == "PASS"})
        self.assertEqual(summary.split("\n\n")[1], f"No serial passed more than once ({passed} serials passed once).")
        self.assertIn(f'<p class="clear">No serial passed more than once: {passed} serials passed once, '
                      f"across all 3 records given.</p>", page)
        self.assertNotIn('class="alarm"', page)

    def test_lines_cut_short_or_unreadable_are_named(self):
        cut = file_line(self.folder, "S01/HISTORY.CSV", fixture.CUT_LINE)
        bad = file_line(self.folder, "S03/HISTORY.CSV", fixture.UNREADABLE_LINE)
        self.assertIn("Lines that cannot be read (not counted): 1\n"
                      f"  S03/HISTORY.CSV line {bad}: the outcome 'MAYBE' is unknown: {fixture.UNREADABLE_LINE}\n",
                      self.summary)
        self.assertIn("Lines cut short (skipped): 1\n"
                      f"  S01/HISTORY.CSV line {cut}, serial {fixture.serial(0x104)} counted as given: "
                      f"{fixture.CUT_LINE}\n", self.summary)
        self.assertIn("unreadable-1", self.figures.cells)
        self.assertIn(f"S03/HISTORY.CSV line {bad}: the outcome 'MAYBE' is unknown: {fixture.UNREADABLE_LINE}",
                      self.figures.cells["unreadable-1"])
        self.assertIn(f"S01/HISTORY.CSV line {cut}, serial {fixture.serial(0x104)} counted as given: "
                      f"{fixture.CUT_LINE}", self.figures.cells["cut-1"])

    def test_serials_used_blocks_and_gaps(self):
        used = defaultdict(set)
        for run in fixture.RUNS:
            if run.command == "ISP" and run.cnt is not None:
                used[run.station].add(run.cnt)
        used["S01"].add(0x104)  # whole in the line cut short
        given = {run.cnt for run in fixture.RUNS if run.outcome in ("PASS", "INTERRUPTED")} | {0x104}
        latest = {station: (first, last) for station, first, last in fixture.BLOCKS}
        gaps, held = set(), set()
        for station, first, last in fixture.BLOCKS:
            free = set(range(first, last + 1)) - given
            if (first, last) == latest[station]:
                reached = max(set(range(first, last + 1)) & used[station])
                held |= {(station, n) for n in free if n > reached}
                free = {n for n in free if n <= reached}
            gaps |= {(station, n) for n in free}
        shown = set()
        for name in self.figures.cells:
            match = re.fullmatch(r"gap-(block|serials)-([0-9a-f]{4})-([0-9a-f]{4})", name)
            if match:
                station = re.search(r"S0\d", self.figures.cells[name]).group()
                shown |= {(station, n) for n in range(int(match[2], 16), int(match[3], 16) + 1)}
        self.assertEqual(shown, gaps)
        self.assertEqual({bar for bar in self.figures.bars if "-held-" in bar},
                         {"serials-S02-held-0115-0119", "serials-S03-held-0141-0149"})
        self.assertEqual({(s, n) for s, low, high in [("S02", 0x115, 0x119), ("S03", 0x141, 0x149)]
                          for n in range(low, high + 1)}, held)
        for station, numbers in used.items():
            spans = self.figures.cells[f"used-{station}-0102"]
            listed = set()
            for part in spans.split(", "):
                low, _, high = part.partition("-")
                listed |= set(range(int(low, 16), int(high or low, 16) + 1))
            self.assertEqual(listed, numbers, station)
        aside = [run for run in fixture.RUNS if run.outcome == "INTERRUPTED"]
        self.assertEqual({n for n in self.figures.cells if n.startswith("aside-")},
                         {f"aside-{fixture.serial(run.cnt)}" for run in aside})
        self.assertIn(f"outside-{fixture.serial(0x107)}", self.figures.cells)
        free = fixture.POOL_LAST - fixture.POOL_NEXT + 1
        self.assertIn(f"NEXT 0x{fixture.POOL_NEXT:04x} LAST 0x{fixture.POOL_LAST:04x}, {free} free\n", self.summary)

    def test_whole_summary(self):
        with open(os.path.join(HERE, "expected", "summary.txt"), encoding="utf-8") as stream:
            self.assertEqual(self.summary, stream.read())

    def test_dates_chosen(self):
        summary, _ = run_report(self.folder, self.paths, "--from", "2024-05-28")
        self.assertIn("Line report: 3 stations, 0 runs from 3 records, dates 2024-05-28 to ..., ", summary)
        self.assertIn(f"Times in another form, outside the dates chosen: {len(fixture.REWRITTEN_TIMES)} lines\n",
                      summary)
        # The duplicate stands whatever the dates.
        self.assertIn("!!! SERIAL PASSED MORE THAN ONCE: 1\n", summary)

    @staticmethod
    def tool_line(run):
        return ",".join(fixture.csv_field(f) for f in fixture.tool_fields(run))


# (what, the file's bytes, runs read, lines that cannot be read, lines cut short)
RECORDS = [
    ("tab, blanks, CR LF", b"time\tcommand\tserial\toutcome\r\n2024-05-27 08:00:00\t ISP \t 18527020100 \t Pass \r\n",
     1, 0, 0),
    ("a text over two lines", b'command,serial,outcome,text\r\nISP,018527020100,FAIL,"one\ntwo"\r\nISP,,STOPPED,x\r\n',
     2, 0, 0),
    ("old header, a line with the station", b"command,serial,outcome\r\nISP,018527020100,PASS,S09\r\n", 1, 0, 0),
    ("no serial column", b"time,command,outcome\r\n2024-05-27 08:00:00,ISP,PASS\r\n", 0, 1, 0),
    ("a quote inside a field", b'command,serial,outcome\r\nIS"P,018527020100,PASS\r\n', 0, 1, 0),
    ("a serial that is no serial", b"command,serial,outcome\r\nISP,1.85E+10,PASS\r\n", 0, 1, 0),
    ("cut inside a quoted text, then a line",
     ",".join(fixture.TOOL_HEADER).encode() + b'\r\n2024-05-27 08:00:00,ISP,,0x01,0x02,018527020100,1,1234-5678,'
     b'F.BIN,1A2B3C4D,FAIL,"half a te\r\n2024-05-27 08:01:00,ISP,,,,,,,,,FAIL,"a, b",S01\r\n', 1, 0, 1),
    ("too few fields, not the tool's beginning", b"time,command,serial,outcome\r\nhello,ISP\r\n", 0, 1, 0),
]


class ReaderTest(unittest.TestCase):
    def test_records_as_saved(self):
        for what, data, runs, unreadable, cut in RECORDS:
            with self.subTest(what):
                folder = scratch_folder()
                os.makedirs(os.path.join(folder, "S01"))
                with open(os.path.join(folder, "S01", "HISTORY.CSV"), "wb") as stream:
                    stream.write(data)
                summary, _ = run_report(folder, ["S01/HISTORY.CSV"])
                self.assertIn(f", {runs} runs from 1 records", summary.splitlines()[0])
                self.assertEqual(f"Lines that cannot be read (not counted): {unreadable}" in summary,
                                 unreadable > 0)
                self.assertEqual(f"Lines cut short (skipped): {cut}" in summary, cut > 0)

    def test_station_from_the_line_or_the_folder(self):
        folder = scratch_folder()
        os.makedirs(os.path.join(folder, "S07"))
        with open(os.path.join(folder, "S07", "HISTORY.CSV"), "wb") as stream:
            stream.write(b"command,serial,outcome\r\nISP,018527020100,PASS\r\nISP,018527020101,PASS,S09\r\n")
        summary, _ = run_report(folder, ["S07/HISTORY.CSV"])
        self.assertIn("\nS07 1 0 0 0 100.0 % (1 of 1)\nS09 1 0 0 0 100.0 % (1 of 1)\n",
                      "\n" + "\n".join(" ".join(line.split()) for line in summary.splitlines()) + "\n")

    def test_lines_that_gained_the_later_columns_under_an_older_header(self):
        # The station and the build follow the last column of a header
        # written before them, as the tool writes them after an upgrade.
        folder = scratch_folder()
        os.makedirs(os.path.join(folder, "S07"))
        with open(os.path.join(folder, "S07", "HISTORY.CSV"), "wb") as stream:
            stream.write(b"command,serial,outcome\r\nISP,018527020100,PASS\r\nISP,018527020101,PASS,S09\r\n"
                         b"ISP,018527020102,PASS,,4.2.0+g1a2b3c4\r\nISP,018527020103,PASS,S09,4.2.0+g1a2b3c4\r\n")
        os.makedirs(os.path.join(folder, "S08"))
        with open(os.path.join(folder, "S08", "HISTORY.CSV"), "wb") as stream:
            stream.write(b"command,serial,outcome,station\r\nISP,018527020104,PASS,S08,4.2.0+g1a2b3c4\r\n")
        summary, _ = run_report(folder, ["S07/HISTORY.CSV", "S08/HISTORY.CSV"])
        self.assertNotIn("cannot be read", summary)
        self.assertIn("\nS07 2 0 0 0 100.0 % (2 of 2)\nS08 1 0 0 0 100.0 % (1 of 1)\nS09 2 0 0 0 100.0 % (2 of 2)\n",
                      "\n" + "\n".join(" ".join(line.split()) for line in summary.splitlines()) + "\n")

    def test_a_record_or_pool_that_cannot_be_opened_is_named(self):
        folder = scratch_folder()
        os.makedirs(os.path.join(folder, "pool"))
        summary, page = run_report(folder, ["S05/HISTORY.CSV"], "--pool", "pool")
        self.assertIn("Lines that cannot be read (not counted): 3\n"
                      "  S05/HISTORY.CSV: cannot be opened: No such file or directory\n"
                      "  pool/POOL.TXT: cannot be opened: No such file or directory\n"
                      "  pool/POOL.CSV: cannot be opened: No such file or directory\n", summary)
        self.assertIn('data-figure="unreadable-3"', page)

    def test_bad_command_line(self):
        for args, text in ((["--from", "27/05/2024", "-o", "r.html", "x"], "is not a date YYYY-MM-DD"),
                           (["--pool", "/nonexistent", "-o", "r.html", "x"], "is not a folder")):
            result = subprocess.run([TOOL, *args], capture_output=True, text=True)
            self.assertEqual(result.returncode, 2)
            self.assertIn(text, result.stderr)


if __name__ == "__main__":
    unittest.main()

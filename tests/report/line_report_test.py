#!/usr/bin/python3
"""tools/line-report on a small line of three stations (fixture.py) and on
small records whose figures are counted by hand here: units and yields,
the failures' causes, the pool's runway, the blocks' states with each
station's SERIAL.TXT, the stations at work, the duplicates (across
stations and on one), what cannot be read, and the files it refuses to
overwrite or to read twice."""
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from collections import defaultdict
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
# The time of writing, fixed: 2024-05-28 08:00 UTC.
WRITTEN = "1716883200"
HEADER = "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station"


def run_tool(folder, args):
    return subprocess.run([TOOL, *args], cwd=folder, capture_output=True, text=True,
                          env={**os.environ, "SOURCE_DATE_EPOCH": WRITTEN})


def run_report(folder, paths, *options):
    result = run_tool(folder, [*options, "-o", "report.html", *paths])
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
        self.bars = set(re.findall(r'<g id="c\d+-((?:hours|yield|serials)-[^"]+)"', page))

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


def file_line(folder, path, text):
    """The line number at which text stands in the file."""
    with open(os.path.join(folder, path), encoding="utf-8-sig") as stream:
        for number, line in enumerate(stream, start=1):
            if line.rstrip("\r\n") == text:
                return number
    raise AssertionError(f"{text!r} is not in {path}")


def write(folder, path, data):
    path = os.path.join(folder, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as stream:
        stream.write(data.encode() if isinstance(data, str) else data)


def tool_line(time, command, serial, outcome, text="", station="S01", day="2024-05-27"):
    fields = [f"{day} {time}", command, "PassThrough" if serial else "", "0x01", "0x02", serial, "000000000001",
              "1234-5678", "FC4.BIN", "1A2B3C4D" if serial else "", outcome, fixture.csv_field(text), station]
    return ",".join(fields)


def record(*lines):
    return "\r\n".join([HEADER, *lines]) + "\r\n"


def serial(cnt, pc=0x02):
    return f"018527{pc:02X}{cnt:04X}"


def ledger(*blocks):
    """POOL.CSV of (day time, station, first, last) blocks."""
    lines = ["time,station,CEM,PC,first,last"]
    lines += [f"{time},{station},0x01,0x02,0x{first:04x},0x{last:04x}" for time, station, first, last in blocks]
    return "\r\n".join(lines) + "\r\n"


class LineReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = scratch_folder()
        cls.paths = fixture.write_line(cls.folder)
        cls.summary, cls.page = run_report(cls.folder, cls.paths, "--pool", "pool")
        cls.long, _ = run_report(cls.folder, cls.paths, "--pool", "pool", "--long")
        cls.figures = Figures(cls.page)

    def test_runs_per_station_and_line(self):
        counts = defaultdict(lambda: dict.fromkeys(OUTCOMES, 0))
        for run in fixture.RUNS:
            counts[run.station][run.outcome] += 1
            counts["line"][run.outcome] += 1
        for station, counter in counts.items():
            for outcome in OUTCOMES:
                self.assertEqual(self.figures.cells[f"{station}-{outcome}"], str(counter[outcome]), station)

    def test_units_and_yields_counted_by_hand(self):
        # S01: 0x100 P; 0x101 F P (and a Verify); 0x102 set aside; 0x103, 0x106, 0x107 P; a STOPPED; 0x108 F P;
        # 0x109 P. S02: 0x110, 0x111 P; 0x112 F P; 0x113, 0x114 P (their times rewritten).
        # S03: 0x120, 0x121, 0x107 P; 0x122 F P; a STOPPED; 0x140 P.
        want = {"S01": ("7", "71.4 % (5 of 7)", "100.0 %", "2", "1", "1", "0", "1"),
                "S02": ("5", "80.0 % (4 of 5)", "100.0 %", "1", "0", "0", "0", "0"),
                "S03": ("5", "80.0 % (4 of 5)", "100.0 %", "1", "0", "0", "0", "1"),
                "line": ("17", "76.5 % (13 of 17)", "100.0 %", "4", "1", "1", "0", "2")}
        names = ("passed", "first-pass", "final", "retests", "aside", "verify-pass", "verify-fail", "stopped")
        for station, values in want.items():
            self.assertEqual(tuple(self.figures.cells[f"{station}-{name}"] for name in names), values, station)
        self.assertEqual({name: text for name, text in self.figures.cells.items() if name.startswith("day-")},
                         {"day-2024-05-27-S01": "7, 71.4 %", "day-2024-05-27-S02": "3, 66.7 %",
                          "day-2024-05-27-S03": "5, 80.0 %", "day-2024-05-27-line": "15, 73.3 %",
                          "day-time in another form-S02": "2, 100.0 %",
                          "day-time in another form-line": "2, 100.0 %"})
        self.assertEqual({bar for bar in self.figures.bars if bar.startswith("yield-")},
                         {"yield-S01-5-7", "yield-S02-4-5", "yield-S03-4-5"})

    def test_headline_of_the_last_day(self):
        cells = self.figures.cells
        self.assertEqual(cells["headline-passed"], "per station: S01 7, S02 3, S03 5")
        self.assertEqual(cells["headline-yield"], "first-pass yield 73.3 % (11 of 15), final yield 100.0 %, "
                                                  "4 retested")
        self.assertEqual(cells["headline-failure"], "top failure: ISP FAIL: Error!!! Verify failed (3)")
        # 50 numbers leased on the ledger's only day.
        self.assertEqual(cells["runway"], "pool: 65206 numbers free: about 1304 days at the present rate "
                                          "(50 a day over the last 1 days)")
        self.assertEqual(cells["headline-idle"], "stations without runs: none")
        self.assertLess(self.page.index('class="headline"'), self.page.index("<svg"))

    def test_runs_per_hour_as_stacked_bars(self):
        bars = defaultdict(int)
        for run in filter(placed, fixture.RUNS):
            hour = f"{fixture.DAY.replace('-', '')}T{run.time[:2]}"
            bars[(f"hours-{run.station}", hour, run.outcome)] += 1
            bars[("hours-line", hour, run.outcome)] += 1
        expected = {f"{chart}-{hour}-{outcome}-{count}" for (chart, hour, outcome), count in bars.items()}
        self.assertEqual({bar for bar in self.figures.bars if bar.startswith("hours-")}, expected)
        for hour in sorted({hour for _, hour, _ in bars}):
            text = "  ".join(f"{o} {bars[('hours-line', hour, o)]}" for o in OUTCOMES)
            self.assertIn(f"  {fixture.DAY} {hour[-2:]}:00  {text}\n", self.long)

    def test_failure_causes_fail_apart_from_stopped(self):
        cells = self.figures.cells
        self.assertEqual([cells.get(f"fail-{i}-{part}") for i in range(3)
                          for part in ("count", "share", "cumulative", "text", "stations")],
                         ["3", "75.0 %", "75.0 %", fixture.VERIFY_FAILED, "S01 1, S02 1, S03 1",
                          "1", "25.0 %", "100.0 %", 'ISP status 0x##, "loader" did not answer', "S01 1"]
                         + [None] * 5)
        self.assertEqual([cells.get(f"stopped-{i}-{part}") for i in range(2) for part in ("count", "text")],
                         ["2", fixture.CANNOT_WRITE, None, None])

    def test_duplicate_across_stations_is_flagged_at_the_top(self):
        runs = [run for run in fixture.RUNS if run.cnt == 0x107 and run.outcome == "PASS"]
        found = fixture.serial(0x107)
        lines = [(f"{run.station}/HISTORY.CSV", file_line(self.folder, f"{run.station}/HISTORY.CSV",
                                                          self.tool_line(run)), run) for run in runs]
        self.assertEqual(self.summary.split("\n\n")[1],
                         f"!!! SERIAL PASSED MORE THAN ONCE: 1\n  {found}: "
                         + ", ".join(f"{path} line {n} ({run.station})" for path, n, run in lines))
        listing = "".join(f"  {path} line {n} ({run.station}): {self.tool_line(run)}\n" for path, n, run in lines)
        self.assertIn(f"--- the whole listing ---\n{found} passed 2 times:\n{listing}", self.long)
        self.assertEqual(self.figures.cells[f"duplicate-{found}"], f"{found} passed 2 times" + "".join(
            f"{path} line {n} ({run.station}): {self.tool_line(run)}" for path, n, run in lines))
        self.assertEqual({bar for bar in self.figures.bars if "-passed_twice-" in bar},
                         {f"serials-{run.station}-passed_twice-0107-0107" for run in runs})
        self.assertIn("serials-S03-passed-0120-0122_0140-0140", self.figures.bars)
        self.assertLess(self.page.index('class="alarm"'), self.page.index("<h2>"))

    def test_no_duplicate_is_one_clear_line(self):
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
        self.assertIn("Not counted: lines that cannot be read 1, lines cut short 1, times in another form 2 "
                      "(--long lists them)\n", self.summary)
        self.assertIn("Lines that cannot be read (not counted): 1\n"
                      f"  S03/HISTORY.CSV line {bad}: the outcome 'MAYBE' is unknown: {fixture.UNREADABLE_LINE}\n",
                      self.long)
        self.assertIn("Lines cut short (skipped): 1\n"
                      f"  S01/HISTORY.CSV line {cut}, serial {fixture.serial(0x104)} counted as given: "
                      f"{fixture.CUT_LINE}\n", self.long)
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
        held = {(s, n) for s, (cnt, end) in fixture.COUNTERS.items() for n in range(cnt, end + 1)}
        gaps = {(s, n) for s, first, last in fixture.BLOCKS for n in range(first, last + 1)
                if n not in given and (s, n) not in held}
        shown = set()
        for name in self.figures.cells:
            match = re.fullmatch(r"gap-(block|serials)-([0-9a-f]{4})-([0-9a-f]{4})", name)
            if match:
                station = re.search(r"S0\d", self.figures.cells[name]).group()
                shown |= {(station, n) for n in range(int(match[2], 16), int(match[3], 16) + 1)}
        self.assertEqual(shown, gaps)
        self.assertEqual({bar for bar in self.figures.bars if "-held-" in bar},
                         {"serials-S02-held-0115-0119", "serials-S03-held-0141-0149"})
        for station, numbers in used.items():
            listed = set()
            for part in self.figures.cells[f"used-{station}-0102"].split(", "):
                low, _, high = part.partition("-")
                listed |= set(range(int(low, 16), int(high or low, 16) + 1))
            self.assertEqual(listed, numbers, station)
        aside = [run for run in fixture.RUNS if run.outcome == "INTERRUPTED"]
        self.assertEqual({n for n in self.figures.cells if n.startswith("aside-")},
                         {f"aside-{fixture.serial(run.cnt)}" for run in aside})
        self.assertIn(f"outside-{fixture.serial(0x107)}", self.figures.cells)
        self.assertIn(f"NEXT 0x{fixture.POOL_NEXT:04x} LAST 0x{fixture.POOL_LAST:04x}\n", self.long)

    def test_whole_summary(self):
        for name, text in (("summary.txt", self.summary), ("summary-long.txt", self.long)):
            with open(os.path.join(HERE, "expected", name), encoding="utf-8") as stream:
                self.assertEqual(text, stream.read(), name)

    def test_dates_chosen(self):
        summary, _ = run_report(self.folder, self.paths, "--from", "2024-05-28", "--long")
        self.assertTrue(summary.startswith("Line report: 3 stations, 0 runs from 3 records, dates 2024-05-28 to ..., "))
        self.assertIn(f"Times in another form, outside the dates chosen: {len(fixture.REWRITTEN_TIMES)} lines\n",
                      summary)
        # The duplicate stands whatever the dates.
        self.assertIn("!!! SERIAL PASSED MORE THAN ONCE: 1\n", summary)

    def test_title_and_time_of_writing(self):
        _, page = run_report(self.folder, self.paths, "--title", "Line B & <2>")
        self.assertIn("<h1>Line B &amp; &lt;2&gt;, written 2024-05-28 08:00</h1>", page)

    @staticmethod
    def tool_line(run):
        return ",".join(fixture.csv_field(f) for f in fixture.tool_fields(run))


class SmallRecordsTest(unittest.TestCase):
    """Figures counted by hand on records written here."""

    def test_units_retests_and_a_second_reader_of_one_serial(self):
        folder = scratch_folder()
        write(folder, "S01/HISTORY.CSV", record(
            tool_line("08:00:00", "ISP", serial(1), "FAIL", "Error!!! Verify failed"),
            tool_line("08:01:00", "ISP", serial(1), "FAIL", "Error!!! Verify failed"),
            tool_line("08:02:00", "ISP", serial(1), "PASS"),     # unit 1: retested, passed
            tool_line("08:03:00", "Verify", serial(1), "FAIL", "Error!!! Verify failed"),
            tool_line("08:04:00", "ISP", serial(2), "FAIL", "x"),  # unit 2: failed, not retested
            tool_line("08:05:00", "ISP", serial(3), "PASS"),     # unit 3: first pass
            tool_line("08:06:00", "ISP", serial(3), "PASS"),     # unit 4: the same serial on a second reader
            tool_line("08:07:00", "ISP", serial(4), "INTERRUPTED", "cut off"),  # unit 5: set aside
            tool_line("08:08:00", "ISP", "", "STOPPED", "Error!!! no reader")))
        _, page = run_report(folder, ["S01/HISTORY.CSV"])
        cells = Figures(page).cells
        # Ended: units 1 to 4; passed 1, 3, 4; first pass 3 and 4; retested 1.
        self.assertEqual([cells[f"S01-{n}"] for n in ("passed", "first-pass", "final", "retests", "aside",
                                                       "verify-pass", "verify-fail", "stopped")],
                         ["3", "50.0 % (2 of 4)", "75.0 %", "1", "1", "0", "1", "1"])

    def test_causes_group_what_varies(self):
        folder = scratch_folder()
        lines = [tool_line(f"08:0{i}:00", "ISP", serial(i), "FAIL", text) for i, text in enumerate([
            'ISP status 0x9C, "loader" did not answer', 'ISP status 0xA1, "loader" did not answer',
            "Error!!! [HISTORY.CSV] line 12 cannot be read", "Error!!! [HISTORY.CSV] line 7 cannot be read",
            f"Error!!! SERIAL NUMBER {serial(5)} already passed", f"Error!!! SERIAL NUMBER {serial(6)} already passed",
            "ISP status 0x9C, \"loader\" did not answer"])]
        lines.append(tool_line("09:00:00", "Verify", serial(1), "FAIL", "ISP status 0x10, \"loader\" did not answer"))
        write(folder, "S01/HISTORY.CSV", record(*lines))
        cells = Figures(run_report(folder, ["S01/HISTORY.CSV"])[1]).cells
        got = [(cells[f"fail-{i}-count"], cells[f"fail-{i}-text"], cells[f"fail-{i}-cumulative"]) for i in range(4)]
        self.assertEqual(got, [("3", 'ISP status 0x##, "loader" did not answer', "37.5 %"),
                               ("2", "Error!!! SERIAL NUMBER <serial> already passed", "62.5 %"),
                               ("2", "Error!!! [HISTORY.CSV] line # cannot be read", "87.5 %"),
                               ("1", 'ISP status 0x##, "loader" did not answer', "100.0 %")])
        self.assertIn("<td>Verify</td>", page_row(run_report(folder, ["S01/HISTORY.CSV"])[1], "fail-3-count"))

    def test_runway_over_the_last_seven_days(self):
        folder = scratch_folder()
        write(folder, "S01/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(0x300), "PASS", day="2024-05-20")))
        write(folder, "S01/SERIAL.TXT", "0x1 0x2 0x301 0x3ff ")
        # Leased: 0x100 before the window, then 0x100 + 0x200 + 0x100 from 05-14 to 05-20.
        write(folder, "pool/POOL.CSV", ledger(("2024-05-10 08:00:00", "S01", 0x000, 0x0ff),
                                              ("2024-05-14 08:00:00", "S01", 0x100, 0x1ff),
                                              ("2024-05-17 08:00:00", "S01", 0x200, 0x3ff),
                                              ("2024-05-20 07:00:00", "S01", 0x400, 0x4ff)))
        write(folder, "pool/POOL.TXT", "0x1 0x2 0x500 0x1fff ")
        # Free 0x1fff - 0x500 + 1 = 6912; 1024 in 7 days is 146.3 a day: 47 days.
        cells = Figures(run_report(folder, ["S01/HISTORY.CSV"], "--pool", "pool")[1]).cells
        self.assertEqual(cells["runway"], "pool: 6912 numbers free: about 47 days at the present rate "
                                          "(146 a day over the last 7 days)")
        summary, page = run_report(folder, ["S01/HISTORY.CSV"], "--pool", "pool", "--warn-days", "50")
        self.assertEqual(Figures(page).cells["runway"], "pool: 6912 numbers free: about 47 days at the present "
                                                        "rate (146 a day over the last 7 days): fewer than 50 days "
                                                        "left")
        self.assertIn("\n  !!! pool: 6912 numbers free: about 47 days", summary)

    def test_block_states_from_each_serial_txt(self):
        folder = scratch_folder()
        write(folder, "S01/HISTORY.CSV", record(
            tool_line("08:00:00", "ISP", serial(0x100), "PASS"),
            tool_line("08:01:00", "ISP", serial(0x101), "FAIL", "Error!!! Verify failed", station="S01")))
        # S01 still holds 0x101 (CNT stays after a FAIL) to its END.
        write(folder, "S01/SERIAL.TXT", "0x1 0x2 0x101 0x10f ")
        write(folder, "S02/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(0x110), "PASS", station="S02")))
        # S02's save of its second block failed: SERIAL.TXT still holds the first, used up.
        write(folder, "S02/SERIAL.TXT", "0x1 0x2 0x111 0x110 ")
        write(folder, "S03/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(0x130), "PASS", station="S03")))
        write(folder, "S03/SERIAL.TXT", "0x1 0x2 0x131")  # no trailing blank: cut short, still three numbers
        write(folder, "S04/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(0x140), "PASS", station="S04")))
        write(folder, "S04/SERIAL.TXT", "garbage")
        write(folder, "pool/POOL.CSV", ledger(("2024-05-27 07:00:00", "S01", 0x100, 0x10f),
                                              ("2024-05-27 07:00:01", "S02", 0x110, 0x110),
                                              ("2024-05-27 07:00:02", "S02", 0x111, 0x11f),
                                              ("2024-05-27 07:00:03", "S03", 0x130, 0x13f),
                                              ("2024-05-27 07:00:04", "S04", 0x140, 0x14f)))
        write(folder, "pool/POOL.TXT", "0x1 0x2 0x150 0xffff ")
        paths = [f"S0{i}/HISTORY.CSV" for i in range(1, 5)]
        summary, page = run_report(folder, paths, "--pool", "pool", "--long")
        states = {name: text for name, text in Figures(page).cells.items()
                  if re.match(r"(gap-\w+|held|unknown)-", name)}
        self.assertEqual(states, {
            "held-0101-010f": "CEM 0x01 PC 0x02 0x0101-0x010f: held by S01 (its SERIAL.TXT), not yet used (15)",
            "gap-block-0111-011f": "CEM 0x01 PC 0x02 0x0111-0x011f: block taken by S02, not programmed (15 serials)",
            "gap-serials-0131-013f": "CEM 0x01 PC 0x02 0x0131-0x013f: in S03's block, taken and not programmed (15)",
            "unknown-0141-014f": "CEM 0x01 PC 0x02 0x0141-0x014f: S04's last block, state unknown without its "
                                 "SERIAL.TXT (15)"})
        self.assertIn("  note: S04: S04/SERIAL.TXT holds a field that is no hexadecimal number: garbage: the state "
                      "of its last block is unknown\n", summary)

    def test_a_serial_txt_given_beside_its_record(self):
        folder = scratch_folder()
        write(folder, "S01/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(0x100), "PASS")))
        write(folder, "S01/SERIAL.TXT", "0x1 0x2 0x101 0x101 ")
        write(folder, "saved/S01-SERIAL.TXT", "0x1 0x2 0x101 0x10f ")
        os.rename(os.path.join(folder, "saved/S01-SERIAL.TXT"), os.path.join(folder, "saved/SERIAL.TXT"))
        write(folder, "pool/POOL.CSV", ledger(("2024-05-27 07:00:00", "S01", 0x100, 0x10f)))
        write(folder, "pool/POOL.TXT", "0x1 0x2 0x110 0xffff ")
        cells = Figures(run_report(folder, ["S01/HISTORY.CSV", "saved/SERIAL.TXT"], "--pool", "pool")[1]).cells
        self.assertIn("held-0101-010f", cells)
        result = run_tool(folder, ["-o", "r.html", "saved/SERIAL.TXT", "S01/HISTORY.CSV"])
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        self.assertIn("saved/SERIAL.TXT follows no record", result.stderr)

    def test_stations_at_work(self):
        folder = scratch_folder()
        day = []
        for station, step in (("S01", 36), ("S02", 36), ("S03", 60)):
            # Each station's serials from a CNT range of its own: the lines' PC is 0x02.
            first = int(station[2]) * 0x100
            lines = [tool_line(f"08:{i * step // 60:02d}:{i * step % 60:02d}", "ISP", serial(first + i),
                               "PASS", station=station) for i in range(10)]
            if station == "S01":
                lines.append(tool_line("09:00:00", "ISP", serial(first + 10), "PASS", station=station))  # idle 54 min
            day.append((station, lines))
        for station, lines in day:
            write(folder, f"{station}/HISTORY.CSV", record(*lines))
        # S04 ran the day before only.
        write(folder, "S04/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(0x401), "PASS", station="S04",
                                                          day="2024-05-26")))
        paths = [f"S0{i}/HISTORY.CSV" for i in range(1, 5)]
        summary, page = run_report(folder, paths, "--idle-minutes", "20")
        cells = Figures(page).cells
        self.assertEqual([cells[f"work-S0{i}-{part}"] for i in range(1, 5) for part in ("runs", "cycle", "idle",
                                                                                          "flags")],
                         ["11", "36 s", "08:05-09:00 (54 min)", "", "10", "36 s", "-", "", "10", "60 s", "-", "SLOW",
                          "0", "-", "-", "NO RUN"])
        self.assertEqual(cells["headline-idle"], "stations without runs: S04")
        self.assertIn("  stations without runs: S04; slow: S03 60 s a reader (medians: S01 36 s, S02 36 s, "
                      "S03 60 s)\n", summary)

    def test_a_run_of_a_refused_station_name_is_no_station(self):
        folder = scratch_folder()
        # One line as the tool writes it, one the tolerant reader judges (a
        # letter outside ASCII): both readers leave the station out.
        write(folder, "S01/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(1), "PASS"),
                                                tool_line("08:01:00", "ISP", "", "STOPPED", "Error!!! bad name",
                                                          station=""),
                                                tool_line("08:02:00", "ISP", "", "STOPPED", "Error!!! bad namé",
                                                          station="")))
        summary, page = run_report(folder, ["S01/HISTORY.CSV"])
        self.assertTrue(summary.startswith("Line report: 1 stations, 3 runs from 1 records"))
        self.assertIn("<li>Runs that name no station (a refused Station_name), counted for the line only: 2</li>", page)
        self.assertEqual(Figures(page).cells["line-STOPPED"], "2")
        self.assertEqual(Figures(page).cells["S01-STOPPED"], "0")

    def test_lines_that_gained_the_station_and_build_under_an_older_header(self):
        # The tool puts the columns a header lacks after its last one, the
        # station first, then the build.
        folder = scratch_folder()
        write(folder, "S07/HISTORY.CSV", "command,serial,outcome\r\nISP,018527020100,PASS\r\n"
                                         "ISP,018527020101,PASS,S09,4.2.0+g1a2b3c4\r\n")
        write(folder, "S08/HISTORY.CSV", "command,serial,outcome,station\r\nISP,018527020102,PASS,S08,4.2.0+g1a2b3c4\r\n")
        summary, page = run_report(folder, ["S07/HISTORY.CSV", "S08/HISTORY.CSV"])
        self.assertTrue(summary.startswith("Line report: 3 stations, 3 runs from 2 records"), summary)
        cells = Figures(page).cells
        self.assertEqual([cells[f"{station}-PASS"] for station in ("S07", "S08", "S09")], ["1", "1", "1"])

    def test_a_record_that_cannot_be_read_fails(self):
        folder = scratch_folder()
        os.makedirs(os.path.join(folder, "S02/HISTORY.CSV"))
        for path, why in (("S05/HISTORY.CSV", "no such file"), ("S02/HISTORY.CSV", "it is a folder")):
            result = run_tool(folder, ["-o", "r.html", path])
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (1, "", f"line-report: cannot read {path}: {why}\n"))
            self.assertFalse(os.path.exists(os.path.join(folder, "r.html")))

    def test_empty_records_are_named(self):
        folder = scratch_folder()
        write(folder, "S01/HISTORY.CSV", b"")
        write(folder, "S02/HISTORY.CSV", HEADER + "\r\n")
        summary, page = run_report(folder, ["S01/HISTORY.CSV", "S02/HISTORY.CSV"], "--long")
        self.assertIn("S01/HISTORY.CSV is empty (zero bytes): no run counted\n"
                      "S02/HISTORY.CSV is empty (its header only): no run counted\n", summary)
        self.assertIn("<li>S02/HISTORY.CSV is empty (its header only): no run counted</li>", page)

    def test_a_cr_only_record_is_read(self):
        folder = scratch_folder()
        write(folder, "S01/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(1), "PASS"),
                                                tool_line("08:01:00", "ISP", serial(2), "PASS")).replace("\r\n", "\r"))
        cells = Figures(run_report(folder, ["S01/HISTORY.CSV"])[1]).cells
        self.assertEqual(cells["S01-passed"], "2")

    def test_duplicates_on_one_station(self):
        folder = scratch_folder()
        write(folder, "S01/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(1), "PASS"),
                                                tool_line("09:00:00", "ISP", serial(1), "PASS")))
        summary, page = run_report(folder, ["S01/HISTORY.CSV"])
        self.assertEqual(summary.split("\n\n")[1], f"!!! SERIAL PASSED MORE THAN ONCE: 1\n  {serial(1)}: "
                                                   "S01/HISTORY.CSV line 2 (S01), S01/HISTORY.CSV line 3 (S01)")
        self.assertIn('class="alarm"', page)

    def test_a_line_cut_right_after_its_serial_counts_it_given(self):
        folder = scratch_folder()
        cut = "2024-05-27 08:01:00,ISP,PassThrough,0x01,0x02," + serial(0x101)
        write(folder, "S01/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(0x100), "PASS"), cut))
        write(folder, "S01/SERIAL.TXT", "0x1 0x2 0x102 0x101 ")
        write(folder, "pool/POOL.CSV", ledger(("2024-05-27 07:00:00", "S01", 0x100, 0x101)))
        write(folder, "pool/POOL.TXT", "0x1 0x2 0x102 0xffff ")
        summary, page = run_report(folder, ["S01/HISTORY.CSV"], "--pool", "pool", "--long")
        self.assertIn(f"  S01/HISTORY.CSV line 3, serial {serial(0x101)} counted as given: {cut}\n", summary)
        self.assertIn("Gaps\n  none\n", summary)
        self.assertEqual(Figures(page).cells["used-S01-0102"], "0x0100-0x0101")

    def test_texts_are_escaped_on_the_page(self):
        folder = scratch_folder()
        text = "Error!!! <b>a & b</b>"
        station = "S<1>&"
        write(folder, "S01/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(1), "FAIL", text, station),
                                                tool_line("08:01:00", "ISP", serial(1), "PASS", "", station),
                                                tool_line("08:02:00", "ISP", serial(1), "PASS", "", station)))
        _, page = run_report(folder, ["S01/HISTORY.CSV"])
        cells = Figures(page).cells
        self.assertEqual(cells["fail-0-text"], text)
        self.assertEqual(cells["fail-0-stations"], f"{station} 1")
        self.assertEqual(cells[f"{station}-passed"], "2")
        self.assertEqual(cells[f"duplicate-{serial(1)}"], f"{serial(1)} passed 2 times" + "".join(
            f"S01/HISTORY.CSV line {n} ({station}): {tool_line(t, 'ISP', serial(1), 'PASS', '', station)}"
            for n, t in ((3, "08:01:00"), (4, "08:02:00"))))
        self.assertNotIn("<b>a", page)
        self.assertNotIn("S<1>", page)

    def test_summary_fits_a_mail_whatever_the_period(self):
        folder = scratch_folder()
        paths = []
        for index in range(12):
            station = f"S{index:02d}"
            lines = [tool_line(f"{hour:02d}:00:00", "ISP", serial(index * 256 + hour % 5), outcome,
                               f"Error!!! cause {chr(65 + hour)} failed" if outcome == "FAIL" else "", station, day)
                     for day in ("2024-05-01", "2024-05-15", "2024-06-30") for hour in range(20)
                     for outcome in ("FAIL", "PASS")]
            write(folder, f"{station}/HISTORY.CSV", record(*lines))
            paths.append(f"{station}/HISTORY.CSV")
        write(folder, "S99/HISTORY.CSV", b"")
        summary, _ = run_report(folder, paths + ["S99/HISTORY.CSV"])
        lines = summary.splitlines()
        self.assertLessEqual(len(lines), 40, summary)
        self.assertIn("!!! SERIAL PASSED MORE THAN ONCE: 60", lines)
        self.assertIn("  and 57 more: --long lists every one", lines)
        self.assertIn("and 5 more stations: --long lists every one", lines)


class ChartTest(unittest.TestCase):
    def test_serial_map_ticks_on_round_numbers(self):
        sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
        from line_report import charts
        for low, high, ticks in ((0xF9, 0x152, list(range(0x100, 0x151, 0x10))),
                                 (0x100, 0x109, list(range(0x100, 0x10A, 1))),
                                 (0x0FF, 0x4A3F, list(range(0x800, 0x4801, 0x800))),
                                 (0, 0xFFFF, list(range(0, 0x10000, 0x2000)))):
            with self.subTest(low=hex(low), high=hex(high)):
                self.assertEqual(charts.round_ticks(low, high), ticks)


def page_row(page, name):
    at = page.index(f'data-figure="{name}"')
    return page[page.rindex("<tr>", 0, at):page.index("</tr>", at)]


class FilesTest(unittest.TestCase):
    """The report writes its page onto none of its inputs and reads no
    record twice, whatever the name, link or folder it is given by."""

    def setUp(self):
        self.folder = scratch_folder()
        self.paths = fixture.write_line(self.folder)
        self.before = self.snapshot()

    def snapshot(self):
        files = {}
        for root, _, names in os.walk(self.folder):
            for name in names:
                with open(os.path.join(root, name), "rb") as stream:
                    files[os.path.relpath(os.path.join(root, name), self.folder)] = stream.read()
        return files

    def test_the_page_onto_an_input_is_refused(self):
        os.symlink("S01/HISTORY.CSV", os.path.join(self.folder, "link.html"))
        os.link(os.path.join(self.folder, "pool/POOL.CSV"), os.path.join(self.folder, "hard.html"))
        cases = [("S01/HISTORY.CSV", "S01/HISTORY.CSV", "S01/HISTORY.CSV"),
                 ("./S02/../S02/HISTORY.CSV", "S02/HISTORY.CSV", "S02/HISTORY.CSV"),
                 ("link.html", "S01/HISTORY.CSV", "S01/HISTORY.CSV"),
                 ("hard.html", "pool/POOL.CSV", "pool/POOL.CSV"),
                 ("pool/POOL.TXT", "pool/POOL.TXT", "pool/POOL.TXT"),
                 (os.path.join(self.folder, "S03/SERIAL.TXT"), "S03/SERIAL.TXT", "S03/SERIAL.TXT")]
        self.before = self.snapshot()
        for output, shown, _ in cases:
            with self.subTest(output):
                result = run_tool(self.folder, ["--pool", "pool", "-o", output, *self.paths])
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, f"line-report: -o {output} is {shown}, one of the report's inputs: "
                                                "it would be overwritten; write the page elsewhere\n")
                self.assertEqual(self.snapshot(), self.before)

    def test_a_record_given_twice_is_refused(self):
        os.link(os.path.join(self.folder, "S01/HISTORY.CSV"), os.path.join(self.folder, "S01/COPY.CSV"))
        for again in ("S01/../S01/HISTORY.CSV", "S01/COPY.CSV"):
            with self.subTest(again):
                result = run_tool(self.folder, ["-o", "r.html", *self.paths, again])
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, f"line-report: S01/HISTORY.CSV and {again} are the same file: "
                                                "give each record once\n")
                self.assertFalse(os.path.exists(os.path.join(self.folder, "r.html")))


class CommandLineTest(unittest.TestCase):
    def test_bad_command_line(self):
        for args, text in ((["--from", "27/05/2024", "-o", "r.html", "x"], "is not a date YYYY-MM-DD"),
                           (["--pool", "/nonexistent", "-o", "r.html", "x"], "is not a folder"),
                           (["--warn-days", "0", "-o", "r.html", "x"], "is not a whole number from 1")):
            result = subprocess.run([TOOL, *args], capture_output=True, text=True)
            self.assertEqual(result.returncode, 2)
            self.assertIn(text, result.stderr)

    def test_a_serial_column_that_holds_the_usb_serials_is_named_line_by_line(self):
        # usb_serial renamed serial, the real serial column serial_no: the
        # readers' USB serials under the serial's name carry no CEM and PC.
        folder = scratch_folder()
        lines = [tool_line("08:00:00", "ISP", serial(1), "PASS"), tool_line("08:01:00", "ISP", serial(2), "PASS")]
        renamed = HEADER.replace(",serial,usb_serial,", ",serial_no,serial,")
        write(folder, "S01/HISTORY.CSV", "\r\n".join([renamed, *lines]) + "\r\n")
        summary, page = run_report(folder, ["S01/HISTORY.CSV"], "--long")
        why = "the serial '000000000001' does not match its CEM '0x01' and PC '0x02'"
        self.assertIn("Lines that cannot be read (not counted): 2\n"
                      f"  S01/HISTORY.CSV line 2: {why}: {lines[0]}\n"
                      f"  S01/HISTORY.CSV line 3: {why}: {lines[1]}\n", summary)
        self.assertIn('data-figure="unreadable-2"', page)

    def test_a_pool_that_cannot_be_opened_is_named(self):
        folder = scratch_folder()
        os.makedirs(os.path.join(folder, "pool"))
        write(folder, "S05/HISTORY.CSV", record(tool_line("08:00:00", "ISP", serial(1), "PASS", station="S05")))
        summary, page = run_report(folder, ["S05/HISTORY.CSV"], "--pool", "pool", "--long")
        self.assertIn("Lines that cannot be read (not counted): 2\n"
                      "  pool/POOL.TXT: cannot be opened: No such file or directory\n"
                      "  pool/POOL.CSV: cannot be opened: No such file or directory\n", summary)
        self.assertIn('data-figure="unreadable-2"', page)


if __name__ == "__main__":
    unittest.main()

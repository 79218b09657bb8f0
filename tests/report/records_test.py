#!/usr/bin/python3
"""The line report's record reader on every shared fixture of tests/records/
(the same files the tool's reader is held to), line by line: each record
line whole with its serial and outcome, cut with the serial that counts as
given, or refused; the whole file refused where its header cannot be
trusted. Read twice: with the numpy reader of plain lines and with the
tolerant reader alone, which must agree."""
import glob
import os
import shutil
import sys
import tempfile
import unittest

import numpy as np

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "records")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
import bench_report  # noqa: E402
from line_report import csv_text, fast_lines, records  # noqa: E402


def expected(path: str) -> str:
    with open(path, encoding="utf-8") as stream:
        return "".join(line for line in stream if not line.startswith("#"))


def observed(record: records.Record) -> str:
    if record.refused is not None:
        return "file refused\n"
    rows: list[tuple[int, str]] = []
    runs = record.runs
    for index in range(len(runs)):
        serial = int(runs.serial[index])
        text = "-" if serial == records.NO_SERIAL else records.serial_text(serial)
        rows.append((int(runs.line[index]), f"whole {text} {records.OUTCOMES[int(runs.outcome[index])]}"))
    rows += [(cut.line, f"cut {cut.serial or '-'}") for cut in record.cut]
    rows += [(problem.line, "refused") for problem in record.problems]
    return "file ok\n" + "".join(f"{line} {what}\n" for line, what in sorted(rows))


def columns(record: records.Record) -> dict[str, list[object]]:
    runs = record.runs
    found: dict[str, list[object]] = {name: getattr(runs, name).tolist() for name in records.COLUMNS}
    found["station"] = [record.stations[i] for i in runs.station.tolist()]
    found["text"] = [record.texts[i] for i in runs.text.tolist()]
    found["problems"] = [(p.line, p.why) for p in record.problems]
    found["cut"] = [(c.line, c.serial) for c in record.cut]
    return found


class SharedFixturesTest(unittest.TestCase):
    def test_every_fixture_line_by_line(self) -> None:
        paths = sorted(glob.glob(os.path.join(FIXTURES, "*.csv")))
        self.assertGreater(len(paths), 20)
        for path in paths:
            name = os.path.basename(path)
            want = expected(path[:-len(".csv")] + ".expect")
            for fast in (True, False):
                with self.subTest(name, fast=fast):
                    self.assertEqual(observed(records.read_record(path, "S01", fast=fast)), want)

    def test_the_numpy_reader_reads_as_the_tolerant_one(self) -> None:
        # A generated line (quoted texts with commas and doubled quotes,
        # STOPPED lines without a serial, Verify runs), with lines of every
        # fixture put in between.
        folder = tempfile.mkdtemp(prefix="line-report-records-")
        try:
            path = bench_report.generate(folder, 16_000)[0]
            with open(path, "rb") as stream:
                data = stream.read()
            extra = b""
            for fixture in sorted(glob.glob(os.path.join(FIXTURES, "*.csv"))):
                with open(fixture, "rb") as stream:
                    lines = stream.read().splitlines(keepends=True)[1:]
                extra += b"".join(line if line.endswith(b"\n") else line + b"\r\n" for line in lines)
            mixed = os.path.join(folder, "MIXED.CSV")
            with open(mixed, "wb") as stream:
                stream.write(data[:len(data) // 2] + extra + data[len(data) // 2:])
            for name in (path, mixed):
                fast, slow = (records.read_record(name, "S01", fast=f) for f in (True, False))
                self.assertEqual(columns(fast), columns(slow))
                self.assertGreater(len(fast.runs), 1900)
            header = records.read_header(data.split(b"\r\n", 1)[0].decode())[0]
            assert header is not None
            lines = csv_text.Lines(data)
            reader = records.Reader(records.Record(path, "S01"), header)
            _, left = fast_lines.read_plain(data, lines, np.arange(1, len(lines)), header, reader)
            self.assertEqual(left.tolist(), [], "the numpy reader left lines as the tool writes them")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_every_fixture_has_its_expectation(self) -> None:
        stems = {os.path.splitext(name)[0] for name in os.listdir(FIXTURES) if name.endswith((".csv", ".expect"))}
        for stem in stems:
            for ending in (".csv", ".expect"):
                self.assertTrue(os.path.exists(os.path.join(FIXTURES, stem + ending)), stem + ending)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/python3
"""The line report's record reader on every shared fixture of tests/records/
(the same files the tool's reader is held to), line by line: each record
line whole with its serial and outcome, cut with the serial that counts as
given, or refused; the whole file refused where its header cannot be
trusted. Read twice: with the numpy reader of plain lines and with the
tolerant reader alone, which must agree."""
import glob
import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "records")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from line_report import records  # noqa: E402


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

    def test_every_fixture_has_its_expectation(self) -> None:
        stems = {os.path.splitext(name)[0] for name in os.listdir(FIXTURES) if name.endswith((".csv", ".expect"))}
        for stem in stems:
            for ending in (".csv", ".expect"):
                self.assertTrue(os.path.exists(os.path.join(FIXTURES, stem + ending)), stem + ending)


if __name__ == "__main__":
    unittest.main()

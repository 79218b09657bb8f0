"""tools/line-report [options] -o report.html HISTORY.CSV [SERIAL.TXT]..."""
import argparse
import os
import sys
import time
from collections import Counter as Tally
from datetime import date, datetime, timezone
from typing import TextIO

from . import figures, page, pool, records, summary

COUNTER_NAME = "SERIAL.TXT"


def day(text: str) -> date:
    try:
        return date.fromisoformat(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a date YYYY-MM-DD")


def whole_number(text: str) -> int:
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number from 1")
    return int(text)


def parser() -> argparse.ArgumentParser:
    made = argparse.ArgumentParser(prog="line-report",
                                   description="The line's production report from the stations' records.")
    made.add_argument("--pool", metavar="DIR", help="the pool folder (POOL.TXT and its ledger POOL.CSV)")
    made.add_argument("--from", dest="date_from", type=day, metavar="DATE", help="first day, YYYY-MM-DD")
    made.add_argument("--to", dest="date_to", type=day, metavar="DATE", help="last day, YYYY-MM-DD")
    made.add_argument("--title", default="Line report", help="the line's name, in the page's title")
    made.add_argument("--warn-days", type=whole_number, default=14, metavar="N",
                      help="warn when the pool runs out in fewer days than this (14)")
    made.add_argument("--idle-minutes", type=whole_number, default=30, metavar="N",
                      help="a wait between runs longer than this is idle time (30)")
    made.add_argument("--long", action="store_true", help="the whole listing in the summary, not the mail's")
    made.add_argument("-o", dest="output", required=True, metavar="report.html", help="the page to write")
    made.add_argument("records", nargs="+", metavar="HISTORY.CSV",
                      help="each station's record, each optionally followed by its SERIAL.TXT")
    return made


def refuse(status: int, text: str) -> int:
    print(f"line-report: {text}", file=sys.stderr)
    return status


def identity(path: str) -> tuple[int, int] | None:
    try:
        found = os.stat(path)
    except OSError:
        return None
    return found.st_dev, found.st_ino


def written_at() -> str:
    """Now, or SOURCE_DATE_EPOCH where a build or a test fixes the time."""
    fixed = os.environ.get("SOURCE_DATE_EPOCH")
    now = datetime.fromtimestamp(int(fixed), timezone.utc) if fixed and fixed.isdigit() else datetime.fromtimestamp(
        time.time())
    return now.strftime("%Y-%m-%d %H:%M")


def pair_counters(paths: list[str]) -> tuple[list[str], dict[int, str], str]:
    """The records and, by record, the SERIAL.TXT given right after it."""
    found: list[str] = []
    given: dict[int, str] = {}
    for path in paths:
        if os.path.basename(path).upper() == COUNTER_NAME:
            if not found or len(found) - 1 in given:
                return [], {}, f"{path} follows no record: give each SERIAL.TXT right after its station's record"
            given[len(found) - 1] = path
        else:
            found.append(path)
    return found, given, ""


def station_of(record: records.Record) -> str:
    named = Tally(record.stations[i] for i in record.runs.station.tolist())
    named.pop("", None)
    return str(named.most_common(1)[0][0]) if named else record.station


def main(argv: list[str] | None = None, out: TextIO | None = None) -> int:
    made = parser()
    args = made.parse_args(argv)
    if args.date_from and args.date_to and args.date_from > args.date_to:
        made.error(f"--from {args.date_from} is after --to {args.date_to}")
    if args.pool and not os.path.isdir(args.pool):
        made.error(f"the pool folder {args.pool} is not a folder")
    paths, given, why = pair_counters(args.records)
    if why:
        made.error(why)
    for path in paths + list(given.values()):
        if not os.path.isfile(path):
            reason = "it is a folder" if os.path.isdir(path) else "no such file"
            return refuse(1, f"cannot read {path}: {reason}")
    found = {index: os.path.join(os.path.dirname(path), COUNTER_NAME) for index, path in enumerate(paths)
             if index not in given and os.path.isfile(os.path.join(os.path.dirname(path), COUNTER_NAME))}
    counter_paths = {**found, **given}
    # Files are known by identity: a link, a hard link or another spelling
    # of one of them is the same file.
    inputs: dict[tuple[int, int], str] = {}
    for kind, path in ([("record", p) for p in paths] + [("counter", p) for p in given.values()]):
        key = identity(path)
        if key is None:
            return refuse(1, f"cannot read {path}")
        if key in inputs:
            return refuse(2, f"{inputs[key]} and {path} are the same file: give each {kind} once")
        inputs[key] = path
    for path in list(found.values()) + (pool.Pool(args.pool).files if args.pool else []):
        key = identity(path)
        if key is not None:
            inputs.setdefault(key, path)
    clash = identity(args.output)
    if clash is not None and clash in inputs:
        return refuse(2, f"-o {args.output} is {inputs[clash]}, one of the report's inputs: it would be "
                         "overwritten; write the page elsewhere")
    read = [records.read_record(path, station) for path, station in zip(paths, records.station_names(paths))]
    for record in read:
        if record.refused is not None and record.refused.line == 0:
            return refuse(1, f"cannot read {record.path}: {record.refused.why}")
    counters = [pool.read_counter(counter_paths[index], station_of(read[index])) for index in sorted(counter_paths)]
    ledger = pool.read_pool(args.pool) if args.pool else None
    options = figures.Options(date_from=args.date_from, date_to=args.date_to, warn_days=args.warn_days,
                              idle_minutes=args.idle_minutes, title=args.title, written=written_at())
    fig = figures.count(read, ledger, counters, options)
    text = page.render(fig)
    try:
        with open(args.output, "w", encoding="utf-8") as stream:
            stream.write(text)
    except OSError as error:
        return refuse(1, f"cannot write {args.output}: {error.strerror}")
    stream_out = out or sys.stdout
    try:
        summary.write(fig, stream_out, args.long)
        stream_out.flush()
    except BrokenPipeError:
        # The summary went into a pager or `head` that closed early.
        sys.stdout = open(os.devnull, "w")
    return 0

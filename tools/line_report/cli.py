"""tools/line-report [--pool DIR] [--from DATE] [--to DATE] -o report.html HISTORY.CSV..."""
import argparse
import os
import sys
from datetime import date

from . import figures, page, pool, records, summary


def day(text):
    try:
        return date.fromisoformat(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a date YYYY-MM-DD")


def station_names(paths):
    """Each file's station where its lines name none: the name of the folder
    that holds it (S01/HISTORY.CSV is S01's), or the folder's whole path
    where two folders share a name."""
    folders = [os.path.dirname(os.path.abspath(path)) for path in paths]
    names = {}
    for folder in folders:
        names.setdefault(os.path.basename(folder) or folder, set()).add(folder)
    return [folder if len(names[os.path.basename(folder) or folder]) > 1 else os.path.basename(folder) or folder
            for folder in folders]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="line-report",
                                     description="The line's production report from the stations' records.")
    parser.add_argument("--pool", metavar="DIR", help="the pool folder (POOL.TXT and its ledger POOL.CSV)")
    parser.add_argument("--from", dest="date_from", type=day, metavar="DATE", help="first day, YYYY-MM-DD")
    parser.add_argument("--to", dest="date_to", type=day, metavar="DATE", help="last day, YYYY-MM-DD")
    parser.add_argument("-o", dest="output", required=True, metavar="report.html", help="the page to write")
    parser.add_argument("records", nargs="+", metavar="HISTORY.CSV", help="each station's record")
    args = parser.parse_args(argv)
    if args.date_from and args.date_to and args.date_from > args.date_to:
        parser.error(f"--from {args.date_from} is after --to {args.date_to}")
    if args.pool and not os.path.isdir(args.pool):
        parser.error(f"the pool folder {args.pool} is not a folder")
    read = [records.read_record(path, station)
            for path, station in zip(args.records, station_names(args.records))]
    ledger = pool.read_pool(args.pool) if args.pool else None
    fig = figures.count(read, ledger, args.date_from, args.date_to)
    text = page.render(fig)
    try:
        with open(args.output, "w", encoding="utf-8") as stream:
            stream.write(text)
    except OSError as error:
        print(f"line-report: cannot write {args.output}: {error.strerror}", file=sys.stderr)
        return 1
    try:
        summary.write(fig, sys.stdout)
        sys.stdout.flush()
    except BrokenPipeError:
        # The summary went into a pager or `head` that closed early.
        sys.stdout = open(os.devnull, "w")
    return 0

#!/usr/bin/env python3
"""The kill soak: updater-sim killed (SIGKILL) at random moments of its
program runs, on all five transports, each kill followed by a fresh session
in the same working directory, as a line meets power cuts.

Every session plays: arm the update, then program a reader and re-plug,
three times over (with GetInfo after each re-plug), with a reader slow enough that a kill lands anywhere in a
run. What reached the readers is judged from each session's trace alone
(trace_judge). Some sessions also meet a fault on the record: its writes
failing (a full disk), or, at a random moment, the record made read-only or
replaced by a folder; the record is put right before the next session.
After the last kill of a directory one more session starts and closes, so
that it settles what the last kill left.

What must hold, for each working directory (one counter):
  - no serial reached two readers;
  - every serial that reached a reader is on record (HISTORY.CSV) as an
    ISP with outcome PASS or INTERRUPTED;
  - after every kill SERIAL.TXT parses (on Windows 98 and ME, whose replace
    is a remove and a rename, a missing SERIAL.TXT beside a complete
    SERIAL.NEW is what the next read completes), and at the end it parses.

Usage: kill_soak.py --updater BIN --samples DIR --images DIR [--kills N] [--seed S]
Exit status 0 when everything held, 1 with the problems on standard error.
"""

import argparse
import csv
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import slow_reader  # noqa: E402
import trace_judge  # noqa: E402

READER = slow_reader.READER

# Each reader is re-plugged and looked at with GetInfo, as the operator does.
RUNS = "click 3\nreplug\nclick 5\n" * 3

# name, world fields, what the operator does before the runs
TRANSPORTS = [
    ("PortDriver", {"windows": "98", "drivers": {"qndkpdrv": True}}, "click 1031\n"),
    ("Usb20PortDriver", {"windows": "98", "drivers": {"qn20disk": True}},
     "select 1027 QN20DISK.PDR\nclick 1031\n"),
    ("Aspi", {"windows": "me"}, "click 1031\n"),
    ("OwnDriverNt", {"windows": "2000", "drivers": {"hxport": True}}, "click 1035\nclick 1031\n"),
    ("PassThrough", {"windows": "xp"}, "click 1031\n"),
]

COUNTER = re.compile(r"\s*(?:0[xX])?[0-9a-fA-F]+\s+(?:0[xX])?[0-9a-fA-F]+\s+(?:0[xX])?[0-9a-fA-F]+")
# What the tool writes, to its end: a SERIAL.NEW that the next read puts in place.
COMPLETE_COUNTER = re.compile(r"0x[0-9a-f]+ 0x[0-9a-f]+ 0x[0-9a-f]+ ")
SESSION_LIMIT_S = 120
# The faults a session may meet on the record, and how often none.
RECORD_FAULTS = ["writes", "read-only", "folder"]
RECORD_FAULT_SHARE = 0.4


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return None


def prepare(base, name, world_fields, samples, images):
    work = os.path.join(base, name)
    os.makedirs(work)
    for source in (samples, images):
        for entry in os.listdir(source):
            shutil.copy(os.path.join(source, entry), work)
    reader = json.loads(json.dumps(READER))
    if name == "OwnDriverNt":
        # The Windows 2000 driver serves readers that still show the factory
        # INQUIRY identity: DEVICE.TXT's identity A is made that one.
        del reader["inquiry"]
        path = os.path.join(work, "DEVICE.TXT")
        text = read(path)
        text = text.replace('FA_Inquiry_Manufacture = "Generic";\n', "")
        text = text.replace('FA_Inquiry_Product = "USB Card Reader";', 'FA_Inquiry_Product = "USB Reader";')
        text = text.replace('FA_Inquiry_Version = "1.00";', 'FA_Inquiry_Version = "01.A";')
        with open(path, "w", newline="") as f:
            f.write(text)
    world = dict(world_fields, date="2026-03-14", real_time=True, readers=[reader])
    with open(os.path.join(work, "world.json"), "w") as f:
        json.dump(world, f)
    return work


def session(updater, work, script_name, trace_name, kill_after=None, world="world.json"):
    """Runs one session; kills it after `kill_after` seconds. The trace path."""
    trace = os.path.join(work, trace_name)
    process = subprocess.Popen(
        [updater, "--world", world, "--script", script_name, "--transcript", os.devnull,
         "--trace", trace_name],
        cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if kill_after is not None:
        try:
            process.wait(timeout=kill_after)
        except subprocess.TimeoutExpired:
            process.send_signal(signal.SIGKILL)
    try:
        _, err = process.communicate(timeout=SESSION_LIMIT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        raise RuntimeError("a session in %s did not end within %d s" % (work, SESSION_LIMIT_S))
    if kill_after is None and process.returncode != 0:
        raise RuntimeError("a session in %s ended with %d: %s" % (work, process.returncode, err.decode()))
    return trace


def counter_state(work):
    """None when the tool can read the counter; else what is wrong."""
    text = read(os.path.join(work, "SERIAL.TXT"))
    if text is not None:
        return None if COUNTER.match(text) else "SERIAL.TXT does not parse: %r" % text
    new = read(os.path.join(work, "SERIAL.NEW"))
    if new is not None and COMPLETE_COUNTER.fullmatch(new):
        return None
    return "SERIAL.TXT is missing and no complete SERIAL.NEW stands in for it"


class RecordFault:
    """One fault on the record for one session: `writes` through the
    world's file faults, `read-only` and `folder` done to the file at a
    random moment while the session runs. put_right() undoes it."""

    def __init__(self, work, kind, rng, within_s):
        self.work = work
        self.kind = kind
        self.record = os.path.join(work, "HISTORY.CSV")
        self.aside = os.path.join(work, "HISTORY.CSV.aside")
        self.world = "world.json"
        self.timer = None
        if kind == "writes":
            with open(os.path.join(work, "world.json")) as f:
                world = json.load(f)
            world["file_faults"] = [{"call": "WriteFile", "path": "HISTORY.CSV", "skip": rng.randint(0, 3),
                                     "count": 1000}]
            self.world = "world-faults.json"
            with open(os.path.join(work, self.world), "w") as f:
                json.dump(world, f)
        else:
            self.timer = threading.Timer(rng.uniform(0.0, within_s), self._strike)
            self.timer.start()

    def _strike(self):
        if not os.path.isfile(self.record):
            return
        if self.kind == "read-only":
            os.chmod(self.record, 0o444)
        else:
            os.rename(self.record, self.aside)
            try:
                os.mkdir(self.record)
            except OSError:
                # A full disk takes no folder either: the record is put back.
                os.rename(self.aside, self.record)

    def put_right(self):
        if self.timer is not None:
            self.timer.cancel()
            self.timer.join()
        if self.kind == "read-only" and os.path.isfile(self.record):
            os.chmod(self.record, 0o644)
        if self.kind == "folder":
            if os.path.isdir(self.record):
                os.rmdir(self.record)
            # Never over a record: the one set aside goes back only into its own place.
            if os.path.isfile(self.aside) and not os.path.exists(self.record):
                os.rename(self.aside, self.record)


def on_record(work):
    """The serials the record keeps, read as the tool reads it: each CR LF
    ends a line (a line cut short inside a quoted text ends there too); a
    whole ISP line keeps its serial with PASS or INTERRUPTED, a line cut
    short keeps one whose 12 characters are all there."""
    kept = set()
    text = read(os.path.join(work, "HISTORY.CSV")) or ""
    for line in text.split("\r\n"):
        try:
            fields = next(csv.reader([line], strict=True), [])
        except csv.Error:
            fields = next(csv.reader([line + '"']), [])
        if len(fields) < 6 or fields[1] != "ISP":
            continue
        # A whole outcome says whether the run kept its serial.
        if len(fields) > 11 and fields[10] not in ("PASS", "INTERRUPTED"):
            continue
        # A serial field is whole where a field follows it, or where it has its 12 characters.
        if len(fields) > 6 or len(fields[5]) == 12:
            kept.add(fields[5])
    return kept


def soak_directory(args, base, transport, kills, rng, result):
    name, world_fields, arming = transport
    work = prepare(base, name, world_fields, args.samples, args.images)
    with open(os.path.join(work, "runs.txt"), "w") as f:
        f.write(arming + RUNS + "click 8\n")
    with open(os.path.join(work, "close.txt"), "w") as f:
        f.write("click 8\n")
    readers = {}  # serial -> the (session, reader) it reached
    problems = []

    def judge(trace, number):
        # Killed before it opened its trace: it had not begun.
        if not os.path.exists(trace):
            return
        for reader, serial in trace_judge.readers_reached(trace):
            readers.setdefault(serial, []).append((number, reader))

    # One whole session first: how long the runs take here.
    start = time.monotonic()
    judge(session(args.updater, work, "runs.txt", "trace-0.jsonl"), 0)
    length = time.monotonic() - start
    faults = 0
    for number in range(1, kills + 1):
        kill_after = rng.uniform(0.0, length * 1.1)
        fault = None
        if rng.random() < RECORD_FAULT_SHARE:
            fault = RecordFault(work, rng.choice(RECORD_FAULTS), rng, kill_after)
            faults += 1
        try:
            trace = session(args.updater, work, "runs.txt", "trace-%d.jsonl" % number, kill_after=kill_after,
                            world=fault.world if fault else "world.json")
        finally:
            if fault:
                fault.put_right()
        judge(trace, number)
        state = counter_state(work)
        if state is not None:
            problems.append("%s, after kill %d: %s" % (name, number, state))
    judge(session(args.updater, work, "close.txt", "trace-last.jsonl"), kills + 1)
    final = read(os.path.join(work, "SERIAL.TXT"))
    if final is None or not COUNTER.match(final):
        problems.append("%s: SERIAL.TXT does not parse at the end: %r" % (name, final))
    kept = on_record(work)
    for serial, where in sorted(readers.items()):
        if len(where) > 1:
            problems.append("%s: serial %s reached %d readers (session, reader): %s"
                            % (name, serial, len(where), where))
        if serial not in kept:
            problems.append("%s: serial %s reached a reader and is not on record as PASS or INTERRUPTED"
                            % (name, serial))
    result[name] = (kills, faults, len(readers), problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--samples", required=True, help="DEVICE.TXT and SERIAL.TXT")
    parser.add_argument("--images", required=True, help="the sample images")
    parser.add_argument("--kills", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the working directories")
    args = parser.parse_args()
    args.updater = os.path.abspath(args.updater)
    base = tempfile.mkdtemp(prefix="kill_soak_")
    result = {}
    errors = []
    threads = []
    for index, transport in enumerate(TRANSPORTS):
        kills = args.kills // len(TRANSPORTS) + (1 if index < args.kills % len(TRANSPORTS) else 0)
        rng = random.Random(args.seed * 100 + index)

        def run(transport=transport, kills=kills, rng=rng):
            try:
                soak_directory(args, base, transport, kills, rng, result)
            except Exception as error:  # a hung or failing session is a finding too
                errors.append("%s: %s" % (transport[0], error))

        threads.append(threading.Thread(target=run))
        threads[-1].start()
    for thread in threads:
        thread.join()
    problems = list(errors)
    for name, (kills, faults, reached, found) in sorted(result.items()):
        print("%-16s kills %4d, record faults %4d, serials in readers %4d, problems %d"
              % (name, kills, faults, reached, len(found)))
        problems += found
    if args.keep or problems:
        print("working directories kept in %s" % base)
    else:
        shutil.rmtree(base)
    for problem in problems:
        print("kill_soak: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The gang soak: presses of eight readers on one full-speed hub, through
the system's disk drivers on Windows XP, with random faults per reader (a
verify that differs, a transfer that fails, a reader pulled out mid-press)
and updater-sim killed (SIGKILL) at random moments of its presses, each
kill followed by a fresh session in the same working directory.

Every session plays three presses, each followed by a re-plug, with fault
seeds of its own. What reached
the readers is judged from each session's trace alone
(trace_judge.drives_reached). After the last kill one more session starts
and closes, so that it settles what the last kill left.

What must hold:
  - no serial reached two readers;
  - every serial that reached a reader is on record (HISTORY.CSV) as an ISP
    with its serial: PASS or FAIL for a press that ended (a serial sent is
    used up, pass or fail), INTERRUPTED for one that was cut off;
  - every press that ended has one line per reader;
  - SERIAL.TXT parses after every kill and at the end.

Usage: gang_soak.py --updater BIN --samples DIR --images DIR [--presses N] [--kills N] [--seed S]
--presses: presses in sessions that are not killed (three a session), run
before the kills. Exit status 0 when everything held, 1 with the problems
on standard error.
"""

import argparse
import csv
import json
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_soak  # noqa: E402
import slow_reader  # noqa: E402
import trace_judge  # noqa: E402

READERS = 8
LETTERS = "EFGHIJKL"
PRESSES_PER_SESSION = 3
PRESSES = "click 3\nreplug\n" * PRESSES_PER_SESSION


def gang_world(rng):
    readers = []
    for i in range(READERS):
        reader = json.loads(json.dumps(slow_reader.READER))
        reader["slots"] = 1
        reader["letters"] = [LETTERS[i] + ":"]
        reader["hub"] = "H1"
        reader["usb"]["serial"] = "00000000000%d" % i
        reader["fault_seed"] = rng.randrange(1 << 31)
        reader["faults"] = [
            {"command": "transfer_verify", "kind": "verify_differs", "probability": 0.3},
            {"command": "transfer_program", "kind": "transport_failure", "probability": 0.03},
            {"command": "transfer_program", "kind": "removed", "probability": 0.02},
        ]
        readers.append(reader)
    return {"windows": "xp", "date": "2026-03-14", "real_time": True, "readers": readers}


def new_faults(work, rng):
    """The world for the next session, with fault seeds of its own: each
    session's readers fail elsewhere."""
    with open(os.path.join(work, "world.json"), "w") as f:
        json.dump(gang_world(rng), f)


def prepare(base, samples, images, rng):
    work = os.path.join(base, "gang")
    os.makedirs(work)
    for source in (samples, images):
        for entry in os.listdir(source):
            shutil.copy(os.path.join(source, entry), work)
    path = os.path.join(work, "DEVICE.TXT")
    text = kill_soak.read(path)
    with open(path, "w", newline="") as f:
        f.write(text + 'Gang_readers = "%d";\n' % READERS)
    new_faults(work, rng)
    with open(os.path.join(work, "presses.txt"), "w") as f:
        f.write("click 1031\n" + PRESSES + "click 8\n")
    with open(os.path.join(work, "close.txt"), "w") as f:
        f.write("click 8\n")
    return work


def record_lines(work):
    text = kill_soak.read(os.path.join(work, "HISTORY.CSV")) or ""
    return [fields for fields in csv.reader(text.split("\r\n")) if len(fields) in (13, 14) and fields[1] == "ISP"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--samples", required=True, help="DEVICE.TXT and SERIAL.TXT")
    parser.add_argument("--images", required=True, help="the sample images")
    parser.add_argument("--presses", type=int, default=1000)
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the working directory")
    args = parser.parse_args()
    args.updater = os.path.abspath(args.updater)
    rng = random.Random(args.seed)
    base = tempfile.mkdtemp(prefix="gang_soak_")
    work = prepare(base, args.samples, args.images, rng)
    readers = {}  # serial -> the (session, reader) pairs it reached
    problems = []
    ended_presses = 0

    def judge(trace, number):
        if not os.path.exists(trace):
            return
        for reader, serial in trace_judge.drives_reached(trace):
            readers.setdefault(serial, []).append((number, reader))

    number = 0
    length = None
    whole = max(1, (args.presses + PRESSES_PER_SESSION - 1) // PRESSES_PER_SESSION)
    for _ in range(whole):
        new_faults(work, rng)
        start = time.monotonic()
        judge(kill_soak.session(args.updater, work, "presses.txt", "trace-%d.jsonl" % number), number)
        length = time.monotonic() - start if length is None else min(length, time.monotonic() - start)
        ended_presses += PRESSES_PER_SESSION
        number += 1
    # Every press so far ended: each has a line per reader.
    if len(record_lines(work)) != ended_presses * READERS:
        problems.append("%d presses ended, the record holds %d ISP lines, not %d"
                        % (ended_presses, len(record_lines(work)), ended_presses * READERS))
    for _ in range(args.kills):
        new_faults(work, rng)
        trace = kill_soak.session(args.updater, work, "presses.txt", "trace-%d.jsonl" % number,
                                  kill_after=rng.uniform(0.0, length * 1.1))
        judge(trace, number)
        state = kill_soak.counter_state(work)
        if state is not None:
            problems.append("after kill %d: %s" % (number, state))
        number += 1
    judge(kill_soak.session(args.updater, work, "close.txt", "trace-last.jsonl"), number)
    final = kill_soak.read(os.path.join(work, "SERIAL.TXT"))
    if final is None or not kill_soak.COUNTER.match(final):
        problems.append("SERIAL.TXT does not parse at the end: %r" % final)
    kept = {fields[5] for fields in record_lines(work) if fields[10] in ("PASS", "FAIL", "INTERRUPTED")}
    for serial, where in sorted(readers.items()):
        if len(where) > 1:
            problems.append("serial %s reached %d readers (session, (re-plugs, drive)): %s"
                            % (serial, len(where), where))
        if serial not in kept:
            problems.append("serial %s reached a reader and is not on record" % serial)
    outcomes = {}
    for fields in record_lines(work):
        outcomes[fields[10]] = outcomes.get(fields[10], 0) + 1
    print("gang: %d sessions, %d presses ended whole, %d kills, serials in readers %d, record %s, problems %d"
          % (number + 1, ended_presses, args.kills, len(readers),
             " ".join("%s %d" % item for item in sorted(outcomes.items())), len(problems)))
    if args.keep or problems:
        print("working directory kept in %s" % work)
    else:
        shutil.rmtree(base)
    for problem in problems:
        print("gang_soak: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

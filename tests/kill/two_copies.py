#!/usr/bin/env python3
"""Two copies of updater-sim started together on one counter, as a careless
operator starts the program twice or two stations start from one shared
folder: once in one working directory, once in two directories whose
SERIAL.TXT links to one counter elsewhere. Each trial: one copy programs its
readers, the other shows its box and sends nothing; SERIAL.TXT parses and
stands where the passes took it; no serial passed twice or reached two
readers.

Usage: two_copies.py --updater BIN --samples DIR --images DIR [--trials N]
"""

import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_soak  # noqa: E402
import trace_judge  # noqa: E402

BOX = "Error!!! Another updater is using [SERIAL.TXT], program terminate"
SCRIPT = "click 1031\n" + "click 3\nreplug\n" * 3 + "click 8\n"


def boxes(transcript):
    texts = []
    with open(transcript) as f:
        for line in f:
            event = json.loads(line)
            if event.get("event") == "msgbox":
                texts.append(event["text"])
    return texts


def device_requests(trace):
    count = 0
    with open(trace) as f:
        for line in f:
            if json.loads(line).get("call") in ("DeviceIoControl", "SendASPI32Command"):
                count += 1
    return count


def passes(record_dir):
    serials = []
    with open(os.path.join(record_dir, "HISTORY.CSV"), newline="") as f:
        for fields in csv.reader(f):
            if len(fields) in (12, 13, 14) and fields[1] == "ISP" and fields[10] == "PASS":
                serials.append(fields[5])
    return serials


def trial(args, base, linked):
    work = [kill_soak.prepare(base, name, {"windows": "xp"}, args.samples, args.images)
            for name in ("one", "two")]
    if linked:
        counter = os.path.join(base, "counter")
        os.makedirs(counter)
        shutil.move(os.path.join(work[0], "SERIAL.TXT"), os.path.join(counter, "SERIAL.TXT"))
        for w in work:
            if os.path.exists(os.path.join(w, "SERIAL.TXT")):
                os.remove(os.path.join(w, "SERIAL.TXT"))
            os.symlink(os.path.join(counter, "SERIAL.TXT"), os.path.join(w, "SERIAL.TXT"))
        dirs = work
    else:
        dirs = [work[0], work[0]]
    for w in set(dirs):
        with open(os.path.join(w, "two.txt"), "w") as f:
            f.write(SCRIPT)
    processes = []
    for i, w in enumerate(dirs):
        processes.append(subprocess.Popen(
            [args.updater, "--world", "world.json", "--script", "two.txt", "--transcript",
             "transcript-%d.jsonl" % i, "--trace", "trace-%d.jsonl" % i],
            cwd=w, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
    problems = []
    for p in processes:
        _, err = p.communicate(timeout=120)
        if p.returncode != 0:
            problems.append("a copy ended with %d: %s" % (p.returncode, err.decode()))
    seen = [boxes(os.path.join(w, "transcript-%d.jsonl" % i)) for i, w in enumerate(dirs)]
    stopped = [i for i in range(2) if seen[i] == [BOX]]
    if len(stopped) != 1:
        problems.append("not exactly one copy met the lock; their first boxes: %r"
                        % [texts[:1] for texts in seen])
    else:
        loser = stopped[0]
        winner = 1 - loser
        if device_requests(os.path.join(dirs[loser], "trace-%d.jsonl" % loser)) != 0:
            problems.append("the copy that met the lock sent requests to the reader")
        with open(os.path.join(dirs[winner], "SERIAL.TXT")) as f:
            text = f.read()
        if text != "0x1 0x2 0x13 ":
            problems.append("SERIAL.TXT reads %r after three passes from 0x10" % text)
        passed = passes(dirs[winner])
        if len(passed) != 3 or len(set(passed)) != 3:
            problems.append("the passes on record are %r" % passed)
    reached = {}
    for i, w in enumerate(dirs):
        for reader, serial in trace_judge.readers_reached(os.path.join(w, "trace-%d.jsonl" % i)):
            reached.setdefault(serial, []).append((i, reader))
    for serial, where in reached.items():
        if len(where) > 1:
            problems.append("serial %s reached %r" % (serial, where))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--images", required=True)
    parser.add_argument("--trials", type=int, default=3)
    args = parser.parse_args()
    args.updater = os.path.abspath(args.updater)
    problems = []
    for linked in (False, True):
        for number in range(args.trials):
            base = tempfile.mkdtemp(prefix="two_copies_")
            found = trial(args, base, linked)
            where = "linked counter" if linked else "one folder"
            problems += ["%s, trial %d: %s" % (where, number + 1, p) for p in found]
            if found:
                print("kept %s" % base)
            else:
                shutil.rmtree(base)
    for problem in problems:
        print("two_copies: " + problem, file=sys.stderr)
    print("two copies on one counter: %s" % ("problems" if problems else "all checks passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

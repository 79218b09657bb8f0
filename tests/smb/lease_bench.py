"""A lease from the serial pool on a real SMB server on loopback: its calls on the share and its wall time.

One station (updater-sim) makes RUNS program runs in one session on the
virtual clock (the reader's time costs nothing), once with blocks of one
number, so that every run leases, and once with blocks large enough that
only the first run does. The difference of the two sessions' wall times over
the runs is what a lease costs; its calls are counted in the trace, from the
open of POOL.LCK to its close. Both dialects: SMB3 and NT1 (SMB1, what
Windows 98 and XP speak). Exit 77 when no smbd can start here.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "kill"))
import slow_reader  # noqa: E402
import smbd  # noqa: E402

RUNS = 40
REPEATS = 3
START, LAST = 0x100, 0xFFFF


def prepare(args, out, url, block, protocol):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "pool"))
    with open(os.path.join(out, "pool", "POOL.TXT"), "w", newline="") as f:
        f.write("0x1 0x2 0x%x 0x%x " % (START, LAST))
    work = os.path.join(out, "S01")
    os.makedirs(work)
    for source in (args.samples, args.images):
        for entry in os.listdir(source):
            shutil.copy(os.path.join(source, entry), work)
    with open(os.path.join(work, "DEVICE.TXT"), "a", newline="") as f:
        f.write('\nHistory_file = "HISTORY.CSV";\nSerial_pool = "P:\\pool";\nSerial_block = "%d";\n'
                'Station_name = "S01";\n' % block)
    world = {"windows": "xp", "shares": {"P:": url}, "smb_protocol": protocol,
             "readers": [dict(slow_reader.READER)]}
    with open(os.path.join(work, "world.json"), "w") as f:
        json.dump(world, f)
    with open(os.path.join(work, "runs.txt"), "w") as f:
        f.write("click 1031\nclick 3\n" + "replug\nclick 3\n" * (RUNS - 1) + "click 8\n")
    return work


def session(args, work):
    start = time.monotonic()
    subprocess.run([args.updater, "--world", "world.json", "--script", "runs.txt", "--transcript", os.devnull,
                    "--trace", "trace.jsonl"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def lease_calls(trace):
    """The file calls of each lease: from POOL.LCK's open to its CloseHandle."""
    counts = []
    held = None
    with open(trace) as f:
        for line in f:
            event = json.loads(line)
            if not event.get("file"):
                continue
            if held is None:
                if (event.get("call") == "CreateFileA" and event.get("path", "").endswith("POOL.LCK")
                        and event.get("result") != "INVALID_HANDLE_VALUE"):
                    held, counts = event["result"], counts + [1]
                continue
            counts[-1] += 1
            if event.get("call") == "CloseHandle" and event.get("handle") == held:
                held = None
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--images", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                        help="a server setting in place of the line's, to measure what it does")
    args = parser.parse_args()
    settings = dict(item.split("=", 1) for item in args.set)
    args.updater = os.path.abspath(args.updater)
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    server = smbd.Smbd(os.path.join(out, "server"), settings=settings, share=os.path.join(out, "line"))
    reason = server.start()
    if reason:
        print("lease bench: skipped, no SMB server can run here: " + reason)
        return smbd.SKIP
    try:
        for protocol in ("SMB3", "NT1"):
            times = {}
            calls = []
            for block in (1, 100000):
                times[block] = []
                for _ in range(REPEATS):
                    work = prepare(args, os.path.join(out, "line"), server.url, block, protocol)
                    times[block].append(session(args, work))
                    if block == 1:
                        calls = lease_calls(os.path.join(work, "trace.jsonl"))
            lease_ms = (min(times[1]) - min(times[100000])) / (RUNS - 1) * 1000
            print("lease bench: a lease on smbd over loopback (%s%s): %d calls on the share, %.1f ms wall time "
                  "(%d runs, fastest of %d sessions)" % (protocol, "".join(", " + item for item in args.set), max(calls) if calls else 0, lease_ms, RUNS,
                                                         REPEATS))
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())

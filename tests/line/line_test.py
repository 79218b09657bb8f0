"""A line of stations on one serial pool, with kills: no serial twice across the line.

Each station is an updater-sim process in a folder of its own (S01, S02, ...)
with its production record, all leasing blocks from one pool folder (pool/)
that half of them reach as the drive P: and the other half as the server
\\\\SERVER\\LINE, each call on it a round trip of 2 ms. Each station
makes its program runs in sessions of a few runs; its reader fails now and
then before the image goes out (a failed entry into the loader, a lost
INQUIRY); some sessions are killed (SIGKILL)
at a random moment of their runs, others just after they took hold of the
pool, in the middle of a lease; each killed station is started again in its
folder, until it has its runs on record.

Judged across every station's traces (what reached a reader, see
trace_judge), records and files:
  - no serial reached two readers, on one station or two;
  - every serial that reached a reader is inside a block the ledger gave to
    that station, and on its record as PASS or INTERRUPTED;
  - the ledger's blocks do not overlap and stay inside the line's range;
  - every CNT handed out is on one reader, set aside (INTERRUPTED on
    record), still free in its station's block, or in a gap (a block, or the
    rest of one, that no station will use): the gaps are listed;
  - NEXT in POOL.TXT is the start plus the blocks in the ledger (a lease cut
    off after its ledger line is settled by the next lease: the test makes
    one where the last lease before the end was such);
  - every station's SERIAL.TXT parses and holds one of its own blocks, and
    every line of its record names it;
  - no run stopped as "held by another station": a lease holds the pool for
    milliseconds and a station waits 10 s, also with --virtual-clock, where
    only the stations' waits for each other take real time;
  - the line goes on: no program run stopped before sending (STOPPED on
    record), as none of what the line meets (kills, reader faults, a lease
    cut off) is a reason to stop; a recovery after which every run stops
    fails here too, with each of its runs. Only while the server is
    restarted (--server-restarts) may a run stop on the pool itself: the
    station cannot reach it, and says so.

With --smb the pool is on a real SMB server (smbd, started by the test on
a free loopback port: tests/smb/smbd.py) that every station reaches through
its own client, in the dialect --smb-protocol names; --server-restarts kills
the server (all its processes at once) now and then, half of the times just
after a station took hold of the pool, and starts it again a moment later.
The judgement is the same. Exit 77 when no smbd can start here.

The reader faults are all before the image transfer, so that a reader that
failed never holds a serial: the serials on failed readers (a verify that
differs) are the single station's business and not what a line adds.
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
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kill"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "smb"))
import slow_reader  # noqa: E402
import smbd  # noqa: E402
import trace_judge  # noqa: E402

START, LAST = 0x100, 0xFFFF
CEM, PC = 0x01, 0x02
READER = dict(slow_reader.READER, faults=[
    {"command": "enter_isp", "kind": "transport_failure", "probability": 0.04},
    {"command": "enter_isp", "kind": "jump_fails", "probability": 0.03},
    {"command": "inquiry", "kind": "transport_failure", "probability": 0.02},
])
SESSION_RUNS = 6
# Every third station, S02 first, is a Windows 98 one on the port driver: no
# replacing rename there, and its share client is the 9x one.
WINDOWS_XP = {"windows": "xp"}
WINDOWS_98 = {"windows": "98", "drivers": {"qndkpdrv": True}}
# Each call on the pool is a round trip to the file server: a lease lasts
# some 50 ms, and a kill after the lock is taken lands inside it.
SHARE_LATENCY_US = 2000
SESSION_LIMIT_S = 120
MAX_SESSIONS_PER_RUN = 1
# The stations' clocks: a shift from 07:30, at --pace seconds of the day per
# second of the test, never past the day's end.
SHIFT_START_S = 7 * 3600 + 30 * 60
SLOW_STATION_PACE = 1.6
DAY_END_S = 23 * 3600 + 59 * 60
LEDGER_LINE = re.compile(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d),([^,]+),0x([0-9a-f]{2}),0x([0-9a-f]{2}),"
                         r"0x([0-9a-f]{4}),0x([0-9a-f]{4})")
COUNTER = re.compile(r"\s*0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)(?:\s+0x([0-9a-f]+))?\s*")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return None


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def prepare_line(args):
    out = os.path.abspath(args.out)
    pool = os.path.join(out, "pool")
    os.makedirs(pool)
    write(os.path.join(pool, "POOL.TXT"), "0x%x 0x%x 0x%x 0x%x " % (CEM, PC, START, LAST))
    stations = []
    for number in range(1, args.stations + 1):
        name = "S%02d" % number
        work = os.path.join(out, name)
        os.makedirs(work)
        for source in (args.samples, args.images):
            for entry in os.listdir(source):
                shutil.copy(os.path.join(source, entry), work)
        on_server = number % 2 == 0
        device = read(os.path.join(work, "DEVICE.TXT"))
        device += ('\nHistory_file = "HISTORY.CSV";\nSerial_pool = "%s";\nSerial_block = "%d";\n'
                   'Station_name = "%s";\n' % ("\\\\SERVER\\LINE" if on_server else "P:\\pool",
                                              args.block, name))
        write(os.path.join(work, "DEVICE.TXT"), device)
        write(os.path.join(work, "close.txt"), "click 8\n")
        if args.server:
            shares = ({"\\\\SERVER\\LINE": args.server.url + "/pool"} if on_server
                      else {"P:": args.server.url})
        else:
            shares = {"\\\\SERVER\\LINE": pool} if on_server else {"P:": out}
        # Each station starts its shift a few minutes after the one before; the
        # third one's readers take longer (a slower operator), as a line has one.
        pace = args.pace * (SLOW_STATION_PACE if number == 3 else 1.0)
        stations.append({"name": name, "work": work, "shares": shares, "traces": [], "sessions": 0,
                         "kills": 0, "lease_kills": 0, "start": SHIFT_START_S + 240 * (number - 1),
                         "pace": pace, "windows": WINDOWS_98 if number % 3 == 2 else WINDOWS_XP})
    return out, pool, stations


def clock_time(args, station):
    """The station's time of day now: its shift's start moved on at its pace since the line began."""
    seconds = int(min(station["start"] + (time.monotonic() - args.begin) * station["pace"], DAY_END_S))
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def record_lines(work):
    text = read(os.path.join(work, "HISTORY.CSV")) or ""
    return [fields for fields in csv.reader(text.split("\r\n")[1:]) if len(fields) >= 12]


def runs_on_record(work):
    """Program runs that reached a reader: a run stopped before sending (a server away) is none."""
    return sum(1 for fields in record_lines(work) if fields[1] == "ISP" and fields[10] != "STOPPED")


def passes_on_record(work):
    return sum(1 for fields in record_lines(work) if fields[1] == "ISP" and fields[10] == "PASS")


def session(args, station, rng, runs, kill):
    """One session of `runs` program runs; kill: None, ("at", seconds) or "lease"."""
    station["sessions"] += 1
    number = station["sessions"]
    work = station["work"]
    world = {**station["windows"], "date": "2026-03-14", "real_time": not args.virtual_clock,
             "shares": station["shares"],
             "time": clock_time(args, station), "time_pace": station["pace"],
             "readers": [dict(READER, fault_seed=rng.randrange(1 << 30))]}
    if args.server:
        world["smb_protocol"] = args.smb_protocol
    else:
        world["share_latency_us"] = SHARE_LATENCY_US
    write(os.path.join(work, "world.json"), json.dumps(world))
    script = "click 1031\nclick 3\n" + "replug\nclick 3\n" * (runs - 1) + "click 8\n"
    write(os.path.join(work, "runs.txt"), script)
    trace_name = "trace-%03d.jsonl" % number
    trace = os.path.join(work, trace_name)
    station["traces"].append(trace)
    process = subprocess.Popen(
        station.get("prefix", []) + [args.updater, "--world", "world.json", "--script", "runs.txt", "--transcript", os.devnull,
         "--trace", trace_name],
        cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    killed = False
    if kill == "lease":
        killed = kill_in_lease(process, trace, rng)
        station["lease_kills"] += killed
    elif kill is not None:
        try:
            process.wait(timeout=kill[1])
        except subprocess.TimeoutExpired:
            process.send_signal(signal.SIGKILL)
            killed = True
            station["kills"] += 1
    try:
        _, err = process.communicate(timeout=SESSION_LIMIT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        raise RuntimeError("a session of %s did not end within %d s" % (station["name"], SESSION_LIMIT_S))
    if not killed and process.returncode != 0:
        raise RuntimeError("a session of %s ended with %d: %s" % (station["name"], process.returncode,
                                                                 err.decode()))
    return killed


def kill_in_lease(process, trace, rng):
    """SIGKILL once the session holds the pool, a few milliseconds into its lease."""
    offset = 0
    pending = ""
    while process.poll() is None:
        text = read(trace) or ""
        pending += text[offset:]
        offset = len(text)
        lines = pending.split("\n")
        pending = lines.pop()
        for line in lines:
            if "POOL.LCK" in line and '"CreateFileA"' in line and "INVALID_HANDLE_VALUE" not in line:
                time.sleep(rng.uniform(0.0, 0.06))
                process.send_signal(signal.SIGKILL)
                return True
        time.sleep(0.0005)
    return False


def took_pool_lock(text):
    return any("POOL.LCK" in line and '"CreateFileA"' in line and "INVALID_HANDLE_VALUE" not in line
               for line in text.split("\n")[:-1])


def wait_for_a_lease(stations, done, limit_s):
    """Whether some station took the pool's lock within limit_s, watching every station's trace."""
    offsets = {}
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline and not done.is_set():
        for station in stations:
            if not station["traces"]:
                continue
            trace = station["traces"][-1]
            try:
                with open(trace, "rb") as f:
                    if trace not in offsets:
                        f.seek(0, os.SEEK_END)
                        offsets[trace] = f.tell()
                        continue
                    f.seek(offsets[trace])
                    text = f.read().decode("latin-1")
            except OSError:
                continue
            cut = text.rfind("\n") + 1
            offsets[trace] += cut
            if took_pool_lock(text[:cut]):
                return True
        time.sleep(0.002)
    return False


def restart_server(args, stations, rng, done, restarts):
    """Kills the server now and then, half of the times a moment after a station took the pool's lock."""
    while len(restarts) < args.server_restarts and not done.wait(rng.uniform(0.5, 2.0)):
        mid_lease = rng.random() < 0.5 and wait_for_a_lease(stations, done, 10)
        if mid_lease:
            time.sleep(rng.uniform(0.0, 0.005))
        args.server.kill()
        time.sleep(rng.uniform(0.1, 0.5))
        reason = args.server.start()
        if reason:
            restarts.append(("failed", reason))
            return
        restarts.append(("mid-lease" if mid_lease else "mid-run", None))


def run_station(args, station, seed, failures):
    rng = random.Random(seed)
    try:
        length = None
        while runs_on_record(station["work"]) < args.runs:
            if station["sessions"] > MAX_SESSIONS_PER_RUN * args.runs + 20:
                raise RuntimeError("no progress: %d runs on record after %d sessions"
                                   % (runs_on_record(station["work"]), station["sessions"]))
            left = args.runs - runs_on_record(station["work"])
            runs = min(SESSION_RUNS, left)
            # Kills stop before the end, so that the last sessions end as an operator ends them.
            late = left <= SESSION_RUNS
            draw = rng.random()
            if late or length is None or draw < 0.5:
                start = time.monotonic()
                session(args, station, rng, runs, None)
                if runs == SESSION_RUNS:
                    length = time.monotonic() - start
            elif draw < 0.75:
                session(args, station, rng, runs, ("at", rng.uniform(0.0, length)))
            else:
                session(args, station, rng, runs, "lease")
    except Exception as error:  # noqa: BLE001 - reported as the station's failure
        failures.append("%s: %s" % (station["name"], error))


def ledger_blocks(pool):
    text = read(os.path.join(pool, "POOL.CSV")) or ""
    lines = text.split("\r\n")
    blocks = []
    for line in lines[1:]:
        match = LEDGER_LINE.fullmatch(line)
        if match:
            blocks.append({"station": match.group(2), "CEM": int(match.group(3), 16),
                           "PC": int(match.group(4), 16), "first": int(match.group(5), 16),
                           "last": int(match.group(6), 16)})
    return lines[0], blocks


def pool_next(pool):
    match = COUNTER.fullmatch(read(os.path.join(pool, "POOL.TXT")) or "")
    return int(match.group(3), 16) if match and match.group(4) else None


def settle_if_lagging(args, stations, pool):
    """Where the last lease was cut off after its ledger line, one station runs until it leases."""
    _, blocks = ledger_blocks(pool)
    end = START + sum(b["last"] - b["first"] + 1 for b in blocks)
    if pool_next(pool) == end:
        return False
    station = stations[0]
    rng = random.Random(args.seed)
    for _ in range(args.block + 1):
        session(args, station, rng, 1, None)
        # A further lease settles it, or the station takes its own block again.
        _, now = ledger_blocks(pool)
        if len(now) > len(blocks) or pool_next(pool) == end:
            break
    return True


def progress_problems(stations, server_restarts):
    """Every program run that stopped before sending, by station; with the
    server restarted, the stops on the pool's own texts excepted."""
    problems = []
    for station in stations:
        for fields in record_lines(station["work"]):
            if server_restarts and fields[11].startswith("Error!!! Serial pool ["):
                continue
            if fields[1] == "ISP" and fields[10] == "STOPPED":
                problems.append("%s: a run stopped before sending: %s" % (station["name"], fields[11]))
    return problems


def serial_cnt(serial):
    return int(serial[8:12], 16)


def judge(args, stations, pool):
    problems = []
    header, blocks = ledger_blocks(pool)
    if header != "time,station,CEM,PC,first,last":
        problems.append("POOL.CSV's header is %r" % header)
    owner = {}
    for block in blocks:
        if (block["CEM"], block["PC"]) != (CEM, PC) or block["first"] < START or block["last"] > LAST:
            problems.append("a ledger block outside the line's range: %r" % block)
        for cnt in range(block["first"], block["last"] + 1):
            if cnt in owner:
                problems.append("CNT 0x%04x is in two ledger blocks" % cnt)
            owner[cnt] = block["station"]
    end = START + sum(b["last"] - b["first"] + 1 for b in blocks)
    if pool_next(pool) != end:
        problems.append("POOL.TXT's NEXT is %r, the start plus the ledger's blocks 0x%x"
                        % (pool_next(pool), end))
    readers = {}  # serial -> [(station, trace, reader)]
    free = set()
    set_aside = set()
    for station in stations:
        name, work = station["name"], station["work"]
        # A session killed before it opened its trace sent nothing.
        for trace in filter(os.path.exists, station["traces"]):
            for reader, serial in trace_judge.readers_reached(trace):
                readers.setdefault(serial, []).append((name, os.path.basename(trace), reader))
        records = record_lines(work)
        kept = {f[5] for f in records if f[1] == "ISP" and f[10] in ("PASS", "INTERRUPTED")}
        set_aside.update(serial_cnt(f[5]) for f in records if f[1] == "ISP" and f[10] == "INTERRUPTED")
        # The stations' holds are short and their waits long: a real station
        # never gives up, unless the holder died with the lock (a silent cut).
        held = [f for f in records if f[10] == "STOPPED" and "] is held by " in f[11]]
        if held and not getattr(args, "holder_may_die", False):
            problems.append("%s: %d runs stopped as held by another station, the first at %s" % (
                name, len(held), held[0][0]))
        for fields in records:
            if len(fields) != 14 or fields[12] != name:
                problems.append("%s: a record line that does not name the station: %r" % (name, fields))
                break
        for serial, where in readers.items():
            if any(w[0] == name for w in where):
                if owner.get(serial_cnt(serial)) != name:
                    problems.append("%s: serial %s is not in a block the ledger gave it" % (name, serial))
                if serial not in kept:
                    problems.append("%s: serial %s reached a reader and is not on record as PASS or "
                                    "INTERRUPTED" % (name, serial))
        counter = COUNTER.fullmatch(read(os.path.join(work, "SERIAL.TXT")) or "")
        if not counter or not counter.group(4):
            problems.append("%s: SERIAL.TXT does not hold a block: %r" % (name, read(os.path.join(work, "SERIAL.TXT"))))
            continue
        cnt, last = int(counter.group(3), 16), int(counter.group(4), 16)
        if not any(b["station"] == name and b["last"] == last and b["first"] <= cnt <= last + 1 for b in blocks):
            problems.append("%s: SERIAL.TXT holds 0x%04x..0x%04x, not one of its blocks" % (name, cnt, last))
        free.update(range(cnt, last + 1))
    for serial, where in sorted(readers.items()):
        if len(where) > 1:
            problems.append("serial %s reached %d readers: %s" % (serial, len(where), where))
    used = {serial_cnt(s) for s in readers}
    gaps = sorted(cnt for cnt in owner if cnt not in used and cnt not in free and cnt not in set_aside)
    ranges = []
    for cnt in gaps:
        if ranges and ranges[-1][1] == cnt - 1:
            ranges[-1][1] = cnt
        else:
            ranges.append([cnt, cnt])
    return problems, blocks, readers, len(set_aside - used), gaps, ranges


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--samples", required=True, help="DEVICE.TXT and SERIAL.TXT")
    parser.add_argument("--images", required=True, help="the sample images")
    parser.add_argument("--out", required=True, help="the line's folder: pool/ and one folder per station")
    parser.add_argument("--stations", type=int, default=8)
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--block", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--smb", action="store_true", help="the pool on a real SMB server (smbd)")
    parser.add_argument("--smb-protocol", default="SMB3", choices=("NT1", "SMB2", "SMB3"))
    parser.add_argument("--server-restarts", type=int, default=0)
    parser.add_argument("--virtual-clock", action="store_true",
                        help="the stations on the virtual clock: only their waits for each other take real time")
    parser.add_argument("--pace", type=float, default=1.0,
                        help="seconds of the stations' day per second of the test (a demo spreads a "
                             "working day over a short line)")
    args = parser.parse_args()
    args.begin = time.monotonic()
    args.updater = os.path.abspath(args.updater)
    shutil.rmtree(os.path.abspath(args.out), ignore_errors=True)
    args.server = None
    if args.smb:
        args.server = smbd.Smbd(os.path.join(args.out, "server"), share=args.out)
        reason = args.server.start()
        if reason:
            print("line: skipped, no SMB server can run here: " + reason)
            return smbd.SKIP
    try:
        return run_line(args)
    finally:
        if args.server:
            args.server.stop()


def run_line(args):
    out, pool, stations = prepare_line(args)
    failures = []
    threads = [threading.Thread(target=run_station, args=(args, station, args.seed * 1000 + i, failures))
               for i, station in enumerate(stations)]
    restarts = []
    done = threading.Event()
    restarter = threading.Thread(target=restart_server, args=(args, stations, random.Random(args.seed), done,
                                                              restarts)) if args.server else None
    begin = time.monotonic()
    for thread in threads:
        thread.start()
    if restarter:
        restarter.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - begin
    done.set()
    if restarter:
        restarter.join()
    if failures:
        for failure in failures:
            print("line: " + failure)
        return 1
    settled = settle_if_lagging(args, stations, pool)
    problems, blocks, readers, aside, gaps, ranges = judge(args, stations, pool)
    problems += progress_problems(stations, args.server_restarts)
    # The traces are large; kept only where they explain a problem.
    if not problems:
        for station in stations:
            for name in os.listdir(station["work"]):
                if name.startswith("trace-"):
                    os.remove(os.path.join(station["work"], name))
    sessions = sum(s["sessions"] for s in stations)
    print("line: %d stations, %d sessions in %.0f s (%d killed mid-run, %d mid-lease), %d blocks leased, "
          "%d serials on readers" % (len(stations), sessions, time.monotonic() - begin,
                                     sum(s["kills"] for s in stations), sum(s["lease_kills"] for s in stations),
                                     len(blocks), len(readers)))
    print("line: on Windows 98: %s" % (", ".join(s["name"] for s in stations if s["windows"] is WINDOWS_98)
                                       or "none"))
    passed = sum(passes_on_record(s["work"]) for s in stations)
    print("line: %.0f readers passed per hour per station (%d in %.1f s)"
          % (passed / elapsed * 3600 / len(stations), passed, elapsed))
    if args.server:
        print("line: SMB server (%s), restarted %d times: %d mid-lease, %d mid-run" % (
            args.smb_protocol, len(restarts), sum(1 for r in restarts if r[0] == "mid-lease"),
            sum(1 for r in restarts if r[0] == "mid-run")))
        problems.extend("the server did not start again: %s" % r[1] for r in restarts if r[0] == "failed")
        if len(restarts) < args.server_restarts:
            problems.append("the server was restarted %d times of %d" % (len(restarts), args.server_restarts))
    print("line: set aside without reaching a reader %d numbers" % aside)
    print("line: gaps %d numbers in %d ranges%s%s" % (
        len(gaps), len(ranges), ": " if ranges else "",
        ", ".join("0x%04x-0x%04x" % (a, b) if a != b else "0x%04x" % a for a, b in ranges[:40])))
    if settled:
        print("line: the last lease had been cut off after its ledger line; a further lease settled it")
    for problem in problems:
        print("line: " + problem)
    print("line: %s" % ("no serial twice across the line" if not problems else "%d problems" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

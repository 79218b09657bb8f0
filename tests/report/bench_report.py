#!/usr/bin/python3
"""The line report's time and peak memory on generated lines: 8 stations on
one pool over a year, blocks of 100, about one reader in ten failing its
first run and passing its retest, a Verify now and then, a STOPPED run now
and then, a text with a comma in quotes on every FAIL.

    bench_report.py [--lines N ...] [--keep DIR]

With no --lines it times 10,000, 100,000 and 1,000,000 lines."""
import argparse
import os
import random
import resource
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "line-report")
HEADER = "time,command,transport,CEM,PC,serial,usb_serial,vid_pid,rom_file,crc32,outcome,text,station"
STATIONS = 8
BLOCK = 100
FIRST, LAST = 0x100, 0xFFFF
YEAR = 365 * 86400
START = 1704067200  # 2024-01-01 00:00 UTC
FAILS = ['"ISP status 0x{:02X}, ""loader"" did not answer"', "Error!!! Verify failed",
         '"Error!!! ISP Data Verify Error, Program Fail!!!"']


def stamp(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


def generate(folder, lines, seed=1):
    """Writes S01/ .. S08/ (HISTORY.CSV, SERIAL.TXT) and pool/ into folder:
    the stations run side by side, each taking its blocks as it needs them."""
    chance = random.Random(seed)
    per_station = lines // STATIONS
    step = YEAR // max(per_station, 1)
    pc, next_cnt = 1, FIRST
    ledger = ["time,station,CEM,PC,first,last"]
    names = [f"S{index + 1:02d}" for index in range(STATIONS)]
    out = {station: [HEADER] for station in names}
    block = {station: None for station in names}  # CNT, END, PC
    clock = START
    while any(len(out[station]) <= per_station for station in names):
        clock += step
        for offset, station in enumerate(names):
            if len(out[station]) > per_station:
                continue
            at = clock + offset * 7
            if block[station] is None or block[station][0] > block[station][1]:
                if next_cnt + BLOCK - 1 > LAST:
                    pc, next_cnt = pc + 1, FIRST
                ledger.append(f"{stamp(at)},{station},0x01,0x{pc:02x},0x{next_cnt:04x},0x{next_cnt + BLOCK - 1:04x}")
                block[station] = [next_cnt, next_cnt + BLOCK - 1, pc]
                next_cnt += BLOCK
            cnt, _, key = block[station]
            serial = f"018527{key:02X}{cnt:04X}"
            lines_of = out[station]
            roll = chance.random()
            if roll < 0.02:
                lines_of.append(f"{stamp(at)},ISP,,0x01,0x{key:02x},,,,,,STOPPED,"
                                f'"Error!!! Cannot write [HISTORY.CSV], program terminate",{station}')
                continue
            if roll < 0.12:
                text = FAILS[chance.randrange(3)].format(chance.randrange(256))
                lines_of.append(f"{stamp(at)},ISP,PassThrough,0x01,0x{key:02x},{serial},000000000001,1234-5678,"
                                f"FC4.BIN,,FAIL,{text},{station}")
                at += step // 4
            lines_of.append(f"{stamp(at)},ISP,PassThrough,0x01,0x{key:02x},{serial},000000000001,1234-5678,"
                            f"FC4.BIN,1A2B3C4D,PASS,,{station}")
            if roll > 0.98:
                lines_of.append(f"{stamp(at + 5)},Verify,PassThrough,0x01,0x{key:02x},{serial},000000000001,"
                                f"1234-5678,FC4.BIN,1A2B3C4D,PASS,,{station}")
            block[station][0] += 1
    for station in names:
        os.makedirs(os.path.join(folder, station), exist_ok=True)
        with open(os.path.join(folder, station, "HISTORY.CSV"), "w", newline="") as stream:
            stream.write("\r\n".join(out[station]) + "\r\n")
        cnt, end, key = block[station]
        with open(os.path.join(folder, station, "SERIAL.TXT"), "w") as stream:
            stream.write(f"0x1 0x{key:x} 0x{cnt:x} 0x{end:x} ")
    os.makedirs(os.path.join(folder, "pool"), exist_ok=True)
    with open(os.path.join(folder, "pool", "POOL.CSV"), "w", newline="") as stream:
        stream.write("\r\n".join(ledger) + "\r\n")
    with open(os.path.join(folder, "pool", "POOL.TXT"), "w") as stream:
        stream.write(f"0x1 0x{pc:x} 0x{next_cnt:x} 0x{LAST:x} ")
    return [os.path.join(folder, station, "HISTORY.CSV") for station in names]


def measure(folder, paths):
    """(seconds, peak resident MB) of one report in a child process."""
    before = time.monotonic()
    result = subprocess.run([TOOL, "--pool", os.path.join(folder, "pool"), "-o",
                             os.path.join(folder, "report.html"), *paths], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - before
    if result.returncode != 0:
        raise SystemExit(f"line-report failed: {result.stderr}")
    # The largest of the children so far: each size is larger than the last.
    return seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lines", type=int, action="append")
    parser.add_argument("--keep", metavar="DIR", help="generate into DIR and keep it")
    args = parser.parse_args()
    for lines in args.lines or [10_000, 100_000, 1_000_000]:
        folder = args.keep or tempfile.mkdtemp(prefix="line-report-bench-")
        try:
            paths = generate(folder, lines)
            size = sum(os.path.getsize(path) for path in paths) / 1e6
            seconds, megabytes = measure(folder, paths)
            print(f"line-report: {lines:>9,} lines over {STATIONS} stations ({size:.0f} MB) with their ledger: "
                  f"{seconds:.2f} s, peak {megabytes:.0f} MB")
        finally:
            if not args.keep:
                shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

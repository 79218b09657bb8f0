"""A small line for the report's tests: what happened on three stations,
as a table, and each station's HISTORY.CSV written from it the way that
station's file came to be: S01 and S03 as the tool writes it, S02 as a
spreadsheet saved it. The pool's ledger has a lost block."""
import os
from collections import namedtuple

Run = namedtuple("Run", "station time command outcome cnt text")

CEM, PC = 0x01, 0x02
DAY = "2024-05-27"


def serial(cnt):
    # CEM, the date (27 May 2024), PC, CNT.
    return f"{CEM:02X}8527{PC:02X}{cnt:04X}"


VERIFY_FAILED = "Error!!! Verify failed"
NO_ANSWER = 'ISP status 0x9C, "loader" did not answer'
CANNOT_WRITE = "Error!!! Cannot write [HISTORY.CSV], program terminate"
SET_ASIDE = "cut off after it may have reached a reader: set the reader aside"

RUNS = [
    Run("S01", "08:02:11", "ISP", "PASS", 0x100, ""),
    Run("S01", "08:05:40", "ISP", "FAIL", 0x101, VERIFY_FAILED),
    Run("S01", "08:07:02", "ISP", "PASS", 0x101, ""),          # the retest
    Run("S01", "08:09:30", "Verify", "PASS", 0x101, ""),       # and its verify
    Run("S01", "08:15:00", "ISP", "INTERRUPTED", 0x102, SET_ASIDE),
    Run("S01", "08:20:12", "ISP", "PASS", 0x103, ""),
    Run("S01", "09:02:00", "ISP", "PASS", 0x106, ""),
    Run("S01", "09:10:00", "ISP", "PASS", 0x107, ""),
    Run("S01", "09:12:00", "ISP", "STOPPED", None, CANNOT_WRITE),
    Run("S01", "10:01:00", "ISP", "FAIL", 0x108, NO_ANSWER),
    Run("S01", "10:03:00", "ISP", "PASS", 0x108, ""),
    Run("S01", "10:30:00", "ISP", "PASS", 0x109, ""),
    Run("S02", "08:10:00", "ISP", "PASS", 0x110, ""),
    Run("S02", "08:40:00", "ISP", "PASS", 0x111, ""),
    Run("S02", "09:05:00", "ISP", "FAIL", 0x112, VERIFY_FAILED),
    Run("S02", "09:06:00", "ISP", "PASS", 0x112, ""),
    Run("S02", "09:30:00", "ISP", "PASS", 0x113, ""),
    Run("S02", "11:00:00", "ISP", "PASS", 0x114, ""),
    Run("S03", "08:30:00", "ISP", "PASS", 0x120, ""),
    Run("S03", "08:45:00", "ISP", "PASS", 0x121, ""),
    Run("S03", "09:20:00", "ISP", "PASS", 0x107, ""),          # S01's serial again
    Run("S03", "09:40:00", "ISP", "FAIL", 0x122, VERIFY_FAILED),
    Run("S03", "09:41:00", "ISP", "STOPPED", None, CANNOT_WRITE),
    Run("S03", "10:00:00", "ISP", "PASS", 0x122, ""),
    Run("S03", "10:40:00", "ISP", "PASS", 0x140, ""),
]
# S02's spreadsheet rewrote the time of these runs in the form 27/05/2024 09:30.
REWRITTEN_TIMES = {("S02", "09:30:00"), ("S02", "11:00:00")}

# After S01's run of 08:20:12 the power failed while its next line was
# being written: the serial 0x104 stands whole in what was left.
CUT_AFTER = ("S01", "08:20:12")
CUT_LINE = f"{DAY} 08:31:09,ISP,PassThrough,0x01,0x02,{serial(0x104)},3F2A"
# A line on S03 that no run wrote: an outcome the tool does not know.
UNREADABLE_AFTER = ("S03", "09:20:00")
UNREADABLE_LINE = f"{DAY} 09:25:00,ISP,PassThrough,0x01,0x02,{serial(0x122)},,,FC4.BIN,,MAYBE,,S03"

# (station, first, last) in the order taken; S03's second block was lost
# in a lease cut off after its ledger line.
BLOCKS = [("S01", 0x100, 0x109), ("S02", 0x110, 0x119), ("S03", 0x120, 0x129),
          ("S03", 0x130, 0x139), ("S03", 0x140, 0x149)]
POOL_NEXT, POOL_LAST = 0x14A, 0xFFFF
# Each station's SERIAL.TXT: CNT and END of the block it holds. S01 used
# its block up (CNT past END: its next run takes a new block).
COUNTERS = {"S01": (0x10A, 0x109), "S02": (0x115, 0x119), "S03": (0x141, 0x149)}

TOOL_HEADER = ["time", "command", "transport", "CEM", "PC", "serial", "usb_serial", "vid_pid", "rom_file",
               "crc32", "outcome", "text", "station"]


def csv_field(text):
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def tool_fields(run):
    sent = run.cnt is not None
    return [f"{DAY} {run.time}", run.command, "PassThrough" if sent else "", f"0x{CEM:02x}", f"0x{PC:02x}",
            serial(run.cnt) if sent else "", "000000000001", "1234-5678", "FC4.BIN",
            "1A2B3C4D" if sent else "", run.outcome, run.text, run.station]


def tool_record(station, runs):
    lines = [",".join(TOOL_HEADER)]
    for run in runs:
        if run.station != station:
            continue
        lines.append(",".join(csv_field(f) for f in tool_fields(run)))
        if (run.station, run.time) == CUT_AFTER:
            lines.append(CUT_LINE)
        if (run.station, run.time) == UNREADABLE_AFTER:
            lines.append(UNREADABLE_LINE)
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def spreadsheet_record(station, runs):
    """Saved by a spreadsheet: a byte-order mark, `;`, LF, the columns in
    another order with one of its own, no station column, lower case,
    blanks, an all-digit serial stored as a number, some times rewritten."""
    columns = ["outcome", "serial", "time", "command", "text", "note"]
    lines = [";".join(columns)]
    for run in runs:
        if run.station != station:
            continue
        time = f"{DAY} {run.time}"
        if (run.station, run.time) in REWRITTEN_TIMES:
            time = f"27/05/2024 {run.time[:5]}"
        number = serial(run.cnt).lstrip("0") if run.cnt is not None else ""
        lines.append(";".join([run.outcome.lower(), f" {number}", time, run.command.lower(), run.text, "checked"]))
    return ("\ufeff" + "\n".join(lines) + "\n").encode("utf-8")


def write_line(folder, runs=RUNS):
    """Writes S01/, S02/, S03/ with their HISTORY.CSV and SERIAL.TXT, and
    pool/, into folder;
    returns the record paths relative to it."""
    paths = []
    for station, writer in (("S01", tool_record), ("S02", spreadsheet_record), ("S03", tool_record)):
        os.makedirs(os.path.join(folder, station), exist_ok=True)
        path = os.path.join(station, "HISTORY.CSV")
        with open(os.path.join(folder, path), "wb") as stream:
            stream.write(writer(station, runs))
        cnt, end = COUNTERS[station]
        with open(os.path.join(folder, station, "SERIAL.TXT"), "wb") as stream:
            stream.write(f"0x{CEM:x} 0x{PC:x} 0x{cnt:x} 0x{end:x} ".encode())
        paths.append(path)
    os.makedirs(os.path.join(folder, "pool"), exist_ok=True)
    with open(os.path.join(folder, "pool", "POOL.TXT"), "wb") as stream:
        stream.write(f"0x{CEM:x} 0x{PC:x} 0x{POOL_NEXT:x} 0x{POOL_LAST:x} ".encode())
    ledger = ["time,station,CEM,PC,first,last"]
    for index, (station, first, last) in enumerate(BLOCKS):
        ledger.append(f"{DAY} 07:{50 + index}:00,{station},0x{CEM:02x},0x{PC:02x},0x{first:04x},0x{last:04x}")
    with open(os.path.join(folder, "pool", "POOL.CSV"), "wb") as stream:
        stream.write(("\r\n".join(ledger) + "\r\n").encode())
    return paths


def write_long_line(folder, days=60, stations=8, per_day=40):
    """A line of `stations` stations over `days` days, each with per_day
    readers a day (one in ten failing its first run), blocks of 100 from
    one pool: what 60 days of 8 stations print as. Returns the record
    paths relative to folder."""
    paths, ledger = [], ["time,station,CEM,PC,first,last"]
    next_cnt = 0x100
    for index in range(stations):
        station = f"S{index + 1:02d}"
        lines, cnt, end = [",".join(TOOL_HEADER)], None, None
        for day in range(days):
            stamp = f"2024-03-{1 + day:02d}" if day < 31 else f"2024-04-{day - 30:02d}"
            for reader in range(per_day):
                time = f"{stamp} {8 + reader // 6:02d}:{reader % 6 * 10:02d}:{index:02d}"
                if cnt is None or cnt > end:
                    ledger.append(f"{time},{station},0x{CEM:02x},0x{PC:02x},0x{next_cnt:04x},0x{next_cnt + 99:04x}")
                    cnt, end, next_cnt = next_cnt, next_cnt + 99, next_cnt + 100
                number = f"{CEM:02X}8527{PC:02X}{cnt:04X}"
                fields = [time, "ISP", "PassThrough", "0x01", "0x02", number, "000000000001", "1234-5678",
                          "FC4.BIN", "1A2B3C4D"]
                if reader % 10 == 3:
                    lines.append(",".join(fields + ["FAIL", csv_field(NO_ANSWER), station]))
                lines.append(",".join(fields + ["PASS", "", station]))
                cnt += 1
        os.makedirs(os.path.join(folder, station), exist_ok=True)
        path = os.path.join(station, "HISTORY.CSV")
        with open(os.path.join(folder, path), "wb") as stream:
            stream.write(("\r\n".join(lines) + "\r\n").encode())
        with open(os.path.join(folder, station, "SERIAL.TXT"), "wb") as stream:
            stream.write(f"0x{CEM:x} 0x{PC:x} 0x{cnt:x} 0x{end:x} ".encode())
        paths.append(path)
    os.makedirs(os.path.join(folder, "pool"), exist_ok=True)
    with open(os.path.join(folder, "pool", "POOL.CSV"), "wb") as stream:
        stream.write(("\r\n".join(ledger) + "\r\n").encode())
    with open(os.path.join(folder, "pool", "POOL.TXT"), "wb") as stream:
        stream.write(f"0x{CEM:x} 0x{PC:x} 0x{next_cnt:x} 0xffff ".encode())
    return paths

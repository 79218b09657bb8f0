"""Reads a station's HISTORY.CSV by the tool's own rules (docs/record.md).

The separator is the first of `,` `;` tab that splits the header into the
command, serial and outcome columns; columns are found by their names in
any letter case and order; blanks around fields, a UTF-8 byte-order mark
before a line and a serial whose leading zeros a spreadsheet dropped are
taken. A line with fewer fields than the header, or whose last quote never
closes, was cut short by a power cut: a serial it holds whole still counts
as given. What cannot be read is named with its line, never dropped: a
header that names a column twice or holds a NUL byte refuses the whole
file; a line with a NUL byte, a command or outcome the tool does not know,
a serial outside its form, or an ISP serial that does not carry the CEM
and PC its line gives (the serial column is not the serials) is refused.

Lines as the tool writes them are read with numpy a whole file at a time;
every other line goes through the tolerant reader, one by one."""
import os
import re
from dataclasses import dataclass, field

import numpy as np
import numpy.typing as npt

from .csv_text import Lines, Split, decode, split_fields, split_plain, without_marks

OUTCOMES = ("PASS", "FAIL", "STOPPED", "INTERRUPTED")
PASS, FAIL, STOPPED, INTERRUPTED = range(4)
COMMANDS = ("ISP", "VERIFY", "MS ISP", "MS VERIFY")
ISP, VERIFY = 0, 1
COMMAND_NAMES = ("ISP", "Verify", "MS ISP", "MS Verify")
REQUIRED = ("command", "serial", "outcome")
SERIAL_DIGITS = 12
NO_SERIAL = -1
NO_TIME = np.iinfo(np.int64).min
TOOL_TIME = re.compile(r"(\d{4})-(\d\d)-(\d\d)[ T](\d\d):(\d\d)(?::(\d\d))?")
EXPONENT = re.compile(r"\d+(?:[.,]\d*)?[eE][+-]?\d+")
HEX = frozenset("0123456789ABCDEFabcdef")
DECIMAL = frozenset("0123456789")
# CEM and PC as the tool writes them; only such fields are held against the serial.
COUNTER_FIELD = re.compile(r"0[xX][0-9A-Fa-f]{2}")
# A serial set in DEVICE.TXT: up to twelve printable characters of any kind.
FIXED_SERIAL = re.compile(r"[\x20-\x7e]{1,12}")

Ints = npt.NDArray[np.int64]


@dataclass
class Problem:
    path: str
    line: int  # 0 for the file as a whole
    raw: str
    why: str


@dataclass
class CutLine:
    path: str
    line: int
    raw: str
    station: str
    serial: str  # the serial that counts as given, else ""


@dataclass
class Runs:
    """The runs of one record, a column each, in the file's order."""

    line: Ints
    start: Ints  # where the line's bytes begin and end in the file
    stop: Ints
    station: Ints  # index into Record.stations
    time: Ints  # seconds since 1970-01-01 where in the tool's form, else NO_TIME
    command: Ints  # index into COMMANDS
    outcome: Ints  # index into OUTCOMES
    serial: Ints  # the 48-bit value, or NO_SERIAL
    text: Ints  # index into Record.texts

    def __len__(self) -> int:
        return len(self.line)


COLUMNS = ("line", "start", "stop", "station", "time", "command", "outcome", "serial", "text")


def no_runs() -> Runs:
    return Runs(*(np.zeros(0, dtype=np.int64) for _ in COLUMNS))


@dataclass
class Record:
    path: str
    station: str  # the station of lines that name none: its folder's name
    runs: Runs = field(default_factory=no_runs)
    stations: list[str] = field(default_factory=list)
    texts: list[str] = field(default_factory=list)
    problems: list[Problem] = field(default_factory=list)
    cut: list[CutLine] = field(default_factory=list)
    refused: Problem | None = None  # the whole file cannot be read
    empty: str = ""  # why it holds no line to count: "zero bytes", "its header only"



def raw_line(path: str, start: int, stop: int) -> str:
    """The text of a line, read again from its file."""
    try:
        with open(path, "rb") as stream:
            stream.seek(start)
            data = stream.read(stop - start)
    except OSError:
        return ""
    return decode(without_marks(data))


def serial_text(value: int) -> str:
    return f"{value:012X}"


def serial_value(text: str, whole: bool) -> tuple[int, str]:
    """The serial's value (NO_SERIAL when empty), or a reason it is not one.
    Its form: twelve hexadecimal digits, or up to eleven decimal ones (a
    spreadsheet dropped the leading zeros of an all-digit serial); a field
    cut short may be a beginning of twelve hexadecimal digits."""
    if text == "":
        return NO_SERIAL, ""
    if EXPONENT.fullmatch(text) and not (len(text) == SERIAL_DIGITS and set(text) <= HEX):
        return NO_SERIAL, f"the serial '{text}' is a number in exponent form: its digits are lost"
    if whole:
        fits = (len(text) == SERIAL_DIGITS and set(text) <= HEX) or (len(text) < SERIAL_DIGITS
                                                                      and set(text) <= DECIMAL)
    else:
        fits = len(text) <= SERIAL_DIGITS and set(text) <= HEX
    if not fits:
        return NO_SERIAL, f"the serial '{text}' is not 12 hexadecimal digits"
    return int(text, 16), ""


def carries_counter(packed: int, cem: str, pc: str) -> bool:
    """Whether the serial begins with the CEM's two digits and carries the
    PC's at digits 7 and 8, as the counter builds it (CEM, the date, PC,
    CNT)."""
    digits = serial_text(packed)
    return digits[0:2] == cem[2:].upper() and digits[6:8] == pc[2:].upper()


def tool_time(text: str) -> int:
    """Seconds since 1970 of a time in the tool's form, else NO_TIME."""
    match = TOOL_TIME.fullmatch(text)
    if not match:
        return int(NO_TIME)
    year, month, day, hour, minute, second = (int(part or 0) for part in match.groups())
    if not (1 <= month <= 12 and 1 <= day <= days_in_month(year, month) and hour < 24 and minute < 60
            and second < 60):
        return int(NO_TIME)
    return civil_days(year, month, day) * 86400 + hour * 3600 + minute * 60 + second


def days_in_month(year: int, month: int) -> int:
    if month == 2:
        return 29 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 28
    return 30 if month in (4, 6, 9, 11) else 31


def civil_days(year: int, month: int, day: int) -> int:
    """Days since 1970-01-01 of a day of the Gregorian calendar."""
    year -= month <= 2
    era = year // 400
    of_era = year - era * 400
    of_year = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    of_cycle = of_era * 365 + of_era // 4 - of_era // 100 + of_year
    return era * 146097 + of_cycle - 719468


class Header:
    def __init__(self, names: list[str], separator: str) -> None:
        self.names = [name.lower() for name in names]
        self.separator = separator
        self.count = len(names)

        def find(name: str) -> int:
            return self.names.index(name) if name in self.names else -1

        self.time, self.command, self.serial = find("time"), find("command"), find("serial")
        self.outcome, self.text, self.station = find("outcome"), find("text"), find("station")
        self.cem, self.pc = find("cem"), find("pc")


def read_header(line: str) -> tuple[Header | None, str]:
    """The header and its separator, or why the file cannot be read."""
    if "\0" in line:
        return None, "the header holds NUL bytes: the file is not text as the tool writes it (UTF-16?)"
    best: list[str] = []
    for separator in (",", ";", "\t"):
        split, names = split_fields(line, separator)
        if split != Split.WHOLE:
            continue
        lower = [name.lower() for name in names]
        if all(name in lower for name in REQUIRED):
            twice = sorted({name for name in lower if name and lower.count(name) > 1})
            if twice:
                return None, "the header names the column " + " and ".join(f"'{n}'" for n in twice) + " twice"
            return Header(names, separator), ""
        if len(names) > len(best):
            best = lower
    missing = [name for name in REQUIRED if name not in best]
    return None, "the header has no " + " and no ".join(f"'{name}'" for name in missing) + " column"


class Reader:
    """The tolerant reader of one line at a time; collects into lists."""

    def __init__(self, record: Record, header: Header) -> None:
        self.record, self.header = record, header
        self.columns: dict[str, list[int]] = {name: [] for name in COLUMNS}
        self.station_ids = {name: index for index, name in enumerate(record.stations)}
        self.text_ids = {text: index for index, text in enumerate(record.texts)}

    def station_id(self, name: str) -> int:
        index = self.station_ids.get(name)
        if index is None:
            index = self.station_ids[name] = len(self.record.stations)
            self.record.stations.append(name)
        return index

    def text_id(self, text: str) -> int:
        index = self.text_ids.get(text)
        if index is None:
            index = self.text_ids[text] = len(self.record.texts)
            self.record.texts.append(text)
        return index

    def refuse(self, number: int, raw: str, why: str) -> None:
        self.record.problems.append(Problem(self.record.path, number, raw, why))

    def take(self, number: int, start: int, stop: int, data: bytes) -> bool:
        """Judges one line; true when it was a line to count (not blank)."""
        line = decode(without_marks(data))
        if not line.strip(" \t"):
            return False
        header, separator = self.header, self.header.separator
        if "\0" in line:
            self.refuse(number, line.replace("\0", "\\0"), "the line holds a NUL byte")
            return True
        if '"' in line:
            split, fields = split_fields(line, separator)
        else:
            split, fields = Split.WHOLE, split_plain(line, separator)
        if split == Split.MALFORMED:
            self.refuse(number, line, "a quote stands inside a field")
            return True
        if split == Split.QUOTE_OPEN and "\n" in line:
            self.refuse(number, line, "a quote is never closed over several lines")
            return True
        if not any(fields):
            return False
        count = len(fields)
        cut = split == Split.QUOTE_OPEN or count < header.count

        def whole(column: int) -> bool:
            return 0 <= column < count and (not cut or column + 1 < count)

        def value(column: int) -> str:
            return fields[column] if 0 <= column < count else ""

        command, serial, outcome = value(header.command), value(header.serial), value(header.outcome)
        if (command.lower(), serial.lower(), outcome.lower()) == REQUIRED:
            return False  # a second header, where two records were put together
        if whole(header.command) and command.upper() not in COMMANDS:
            self.refuse(number, line, f"the command '{command}' is unknown")
            return True
        if whole(header.outcome) and outcome.upper() not in OUTCOMES:
            self.refuse(number, line, f"the outcome '{outcome}' is unknown")
            return True
        cem, pc = value(header.cem), value(header.pc)
        # A fixed serial's ISP line: the tool leaves its CEM and PC empty, as
        # no counter gave the serial. The guard never holds a fixed serial
        # against the record, so one of another form is no serial of it.
        fixed = (whole(header.command) and command.upper() == "ISP" and whole(header.serial)
                 and whole(header.cem) and whole(header.pc) and cem == "" and pc == ""
                 and FIXED_SERIAL.fullmatch(serial) is not None)
        if 0 <= header.serial < count:
            packed, why = serial_value(serial, whole(header.serial))
            if why and fixed:
                packed = NO_SERIAL
            elif why:
                self.refuse(number, line, why)
                return True
        else:
            packed = NO_SERIAL
        if not cut and not command:
            self.refuse(number, line, "the line has no command")
            return True
        if not cut and not outcome:
            self.refuse(number, line, "the line has no outcome")
            return True
        held = whole(header.serial) or len(serial) == SERIAL_DIGITS
        if (whole(header.command) and command.upper() == "ISP" and held and packed != NO_SERIAL
                and whole(header.cem) and whole(header.pc) and COUNTER_FIELD.fullmatch(cem)
                and COUNTER_FIELD.fullmatch(pc) and not carries_counter(packed, cem, pc)):
            self.refuse(number, line, f"the serial '{serial}' does not match its CEM '{cem}' and PC '{pc}'")
            return True
        if cut:
            isp = not whole(header.command) or command.upper() == "ISP"
            gives = not whole(header.outcome) or outcome.upper() in ("PASS", "INTERRUPTED")
            given = serial_text(packed) if held and isp and gives and packed != NO_SERIAL else ""
            self.record.cut.append(CutLine(self.record.path, number, line, self.record.station, given))
            return True
        if header.station >= 0:
            station = value(header.station)  # empty: a station whose name was refused
        elif count > header.count:
            # A line that gained the later columns under an older header: the
            # station first, then the build.
            station = fields[header.count]
        else:
            station = self.record.station
        columns = self.columns
        columns["line"].append(number)
        columns["start"].append(start)
        columns["stop"].append(stop)
        columns["station"].append(self.station_id(station))
        columns["time"].append(tool_time(value(header.time)))
        columns["command"].append(COMMANDS.index(command.upper()))
        columns["outcome"].append(OUTCOMES.index(outcome.upper()))
        columns["serial"].append(packed)
        columns["text"].append(self.text_id(value(header.text)))
        return True

    def runs(self) -> Runs:
        return Runs(*(np.array(self.columns[name], dtype=np.int64) for name in COLUMNS))


def read_record(path: str, default_station: str, fast: bool = True) -> Record:
    """The record at path; fast=False reads every line with the tolerant
    reader (the tests compare both ways)."""
    record = Record(path=path, station=default_station)
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as error:
        record.refused = Problem(path, 0, "", f"cannot be opened: {error.strerror}")
        return record
    if not data:
        record.empty = "zero bytes"
        return record
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        record.refused = Problem(path, 1, "", "is saved as UTF-16, not as the tool writes it")
        return record
    lines = Lines(data)
    first = 0
    while first < len(lines):
        text = decode(without_marks(data[lines.starts[first]:lines.stops[first]]))
        if text.strip(" \t"):
            break
        first += 1
    if first == len(lines):
        record.empty = "zero bytes" if not data.strip() else "no line but blanks"
        return record
    header, why = read_header(text)
    if header is None:
        record.refused = Problem(path, int(lines.numbers[first]), text.replace("\0", "\\0"), why)
        return record
    reader = Reader(record, header)
    rest = np.arange(first + 1, len(lines))
    parts: list[Runs] = []
    if fast and len(rest):
        from .fast_lines import read_plain  # the numpy reader, only for files it pays on

        fast_runs, rest = read_plain(data, lines, rest, header, reader)
        parts.append(fast_runs)
    counted = len(parts[0]) if parts else 0
    for index in rest.tolist():
        start, stop = int(lines.starts[index]), int(lines.stops[index])
        counted += reader.take(int(lines.numbers[index]), start, stop, data[start:stop])
    parts.append(reader.runs())
    record.runs = join(parts)
    if counted == 0:
        record.empty = "its header only"
    return record


def join(parts: list[Runs]) -> Runs:
    if len(parts) == 1:
        return parts[0]
    columns = [np.concatenate([getattr(part, name) for part in parts]) for name in COLUMNS]
    order = np.argsort(columns[0], kind="stable")
    return Runs(*(column[order] for column in columns))


def station_names(paths: list[str]) -> list[str]:
    """Each file's station where its lines name none: the name of the folder
    that holds it (S01/HISTORY.CSV is S01's), or the folder's whole path
    where two folders share a name."""
    folders = [os.path.dirname(os.path.abspath(path)) for path in paths]
    names: dict[str, set[str]] = {}
    for folder in folders:
        names.setdefault(os.path.basename(folder) or folder, set()).add(folder)
    return [folder if len(names[os.path.basename(folder) or folder]) > 1 else os.path.basename(folder) or folder
            for folder in folders]


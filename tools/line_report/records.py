"""Reads a station's HISTORY.CSV with the tolerance of the tool's own reader:
CR LF or LF, a UTF-8 byte-order mark, `,` `;` or tab as the separator (from
the header line), blanks around fields, any letter case, columns by their
header names. A line that cannot be read is kept as a problem to name, never
dropped; a line cut short by a power cut is kept apart."""
import re
from dataclasses import dataclass, field
from datetime import datetime

OUTCOMES = ("PASS", "FAIL", "STOPPED", "INTERRUPTED")
COMMANDS = ("ISP", "VERIFY", "MS ISP", "MS VERIFY")
TRANSPORTS = ("PORTDRIVER", "USB20PORTDRIVER", "ASPI", "OWNDRIVERNT", "PASSTHROUGH")
REQUIRED = ("command", "serial", "outcome")
# The order in which the tool writes a line: a line cut short is a beginning
# of this, whatever header the file has.
TOOL_ORDER = ("time", "command", "transport", "cem", "pc", "serial", "usb_serial", "vid_pid",
              "rom_file", "crc32", "outcome", "text", "station")
TOOL_TIME = re.compile(r"(\d{4})-(\d\d)-(\d\d)[ T](\d\d):(\d\d)(?::(\d\d))?")
HEX = set("0123456789ABCDEF")


@dataclass
class Run:
    path: str
    line: int
    raw: str
    station: str
    time: datetime | None
    time_text: str
    command: str
    outcome: str
    serial: str
    text: str


@dataclass
class Problem:
    path: str
    line: int
    raw: str
    why: str


@dataclass
class CutLine:
    path: str
    line: int
    raw: str
    station: str
    serial: str  # the serial when the line holds it whole, else ""


@dataclass
class Record:
    path: str
    station: str
    runs: list = field(default_factory=list)
    problems: list = field(default_factory=list)
    cut: list = field(default_factory=list)


def normal_serial(text):
    """The 12-digit serial of 1 to 12 hexadecimal digits (a spreadsheet drops
    leading zeros of an all-digit one), or None."""
    text = text.strip().upper()
    if not 1 <= len(text) <= 12 or not set(text) <= HEX:
        return None
    return text.zfill(12)


def tool_time(text):
    match = TOOL_TIME.fullmatch(text.strip())
    if not match:
        return None
    try:
        return datetime(*(int(part or 0) for part in match.groups()))
    except ValueError:
        return None


def _template(pattern, text, partial):
    """True when text is the pattern (D digit, H hex digit, others literal),
    or its beginning when partial."""
    if len(text) > len(pattern) or (not partial and len(text) != len(pattern)):
        return False
    for want, got in zip(pattern, text):
        if want == "D" and not got.isdigit():
            return False
        if want == "H" and got.upper() not in HEX:
            return False
        if want not in "DH" and want != got:
            return False
    return True


def _one_of(words, text, partial):
    text = text.upper()
    return any(w.startswith(text) if partial else w == text for w in words)


def _hex_upto(count, text, partial):
    return set(text.upper()) <= HEX and (len(text) <= count if partial else len(text) == count)


TOOL_FIELDS = {
    "time": lambda t, p: _template("DDDD-DD-DD DD:DD:DD", t, p),
    "command": lambda t, p: _one_of(COMMANDS, t, p),
    "transport": lambda t, p: t == "" or _one_of(TRANSPORTS, t, p),
    "cem": lambda t, p: t == "" or _template("0xHH", t, p),
    "pc": lambda t, p: t == "" or _template("0xHH", t, p),
    "serial": lambda t, p: t == "" or _hex_upto(12, t, p),
    "vid_pid": lambda t, p: t == "" or _template("HHHH-HHHH", t, p),
    "crc32": lambda t, p: t == "" or _hex_upto(8, t, p),
    "outcome": lambda t, p: _one_of(OUTCOMES, t, p),
}


def _tool_beginning(fields):
    """True when the fields are the beginning of a line as the tool writes it,
    the last one possibly ended early."""
    if not fields or len(fields) > len(TOOL_ORDER):
        return False
    for index, text in enumerate(fields):
        check = TOOL_FIELDS.get(TOOL_ORDER[index])
        if check and not check(text, index == len(fields) - 1):
            return False
    return True


def _strip(text, separator):
    blanks = " " if separator == "\t" else " \t"
    return text.strip(blanks)


def split_lines(text, separator, crlf):
    """Yields (first line number, raw text, fields, whole) for each record of
    the text. Inside quotes a bare LF is part of the field; in a CR LF file a
    CR LF inside quotes, or the end of the file, means the line was ended
    early (the tool keeps only bare LFs inside a text), so the record ends
    with its first line and whole is False."""
    pos, number, size = 0, 1, len(text)
    while pos < size:
        start, fields, whole, broken = pos, [], True, False
        i = pos
        while True:
            while i < size and text[i] in " \t" and text[i] != separator:
                i += 1
            if i < size and text[i] == '"':
                i += 1
                value = []
                while True:
                    if i >= size or (crlf and text.startswith("\r\n", i)):
                        whole = False
                        break
                    if text[i] == '"':
                        if text.startswith('""', i):
                            value.append('"')
                            i += 2
                            continue
                        i += 1
                        break
                    value.append(text[i])
                    i += 1
                if not whole:
                    fields.append("".join(value))
                    break
                j = i
                while j < size and text[j] not in (separator, "\n") and not text.startswith("\r\n", j):
                    j += 1
                if _strip(text[i:j], separator).strip("\r"):
                    broken = True
                fields.append("".join(value))
                i = j
            else:
                j = i
                while j < size and text[j] not in (separator, "\n") and not text.startswith("\r\n", j):
                    j += 1
                value = _strip(text[i:j].rstrip("\r"), separator)
                if '"' in value:
                    broken = True
                fields.append(value)
                i = j
            if i < size and text[i] == separator:
                i += 1
                continue
            break
        if not whole:
            # The record is its first line alone; parsing goes on after it.
            end = text.find("\n", start)
            end = size if end < 0 else end
            raw = text[start:end].rstrip("\r")
            yield number, raw, fields, False
            pos = end + 1
            number += 1
            continue
        raw = text[start:i].rstrip("\r")
        if broken:
            fields = None
        yield number, raw, fields, True
        number += text.count("\n", start, i) + 1
        pos = i + 2 if text.startswith("\r\n", i) else i + 1


def decode(data):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        # Spreadsheets on Windows save in the ANSI code page.
        text = data.decode("cp1252", errors="replace")
    # A byte-order mark may stand before the header and, where files were
    # joined, before a data line.
    return text.replace("\ufeff", "")


def read_record(path, default_station):
    record = Record(path=path, station=default_station)
    try:
        with open(path, "rb") as stream:
            text = decode(stream.read())
    except OSError as error:
        record.problems.append(Problem(path, 0, "", f"cannot be opened: {error.strerror}"))
        return record
    first_end = text.find("\n")
    header_line = text if first_end < 0 else text[:first_end]
    if not header_line.strip():
        if text.strip():
            record.problems.append(Problem(path, 1, "", "the first line is empty: no header"))
        return record
    separator = max((",", ";", "\t"), key=header_line.count)
    crlf = header_line.endswith("\r")
    lines = split_lines(text, separator, crlf)
    number, raw, header, whole = next(lines)
    names = [name.strip().lower() for name in header or []]
    missing = [name for name in REQUIRED if name not in names]
    if missing:
        record.problems.append(Problem(path, number, raw, "the header has no " +
                                       " and no ".join(f"'{name}'" for name in missing) + " column"))
        return record
    for number, raw, fields, whole in lines:
        if fields is not None and not any(fields) and whole:
            continue
        take_line(record, names, number, raw, fields, whole)
    return record


def take_line(record, names, number, raw, fields, whole):
    path = record.path
    if fields is None:
        record.problems.append(Problem(path, number, raw, "a quote stands inside a field"))
        return
    count = len(fields)
    if not whole or count < len(names):
        if _tool_beginning(fields):
            serial = fields[5].upper() if count > 6 and len(fields[5]) == 12 else ""
            station = record.station
            record.cut.append(CutLine(path, number, raw, station, serial))
        else:
            record.problems.append(Problem(path, number, raw,
                                           f"{count} fields where the header names {len(names)}"))
        return
    # A line that gained the later columns under a header written before
    # them: those the header lacks follow its last column in the order they
    # came, the station, then the build.
    for later in ("station", "build"):
        if count > len(names) and later not in names:
            names = names + [later]
    if count != len(names):
        record.problems.append(Problem(path, number, raw,
                                       f"{count} fields where the header names {len(names)}"))
        return
    values = dict(zip(names, fields))
    command = " ".join(values["command"].upper().split())
    outcome = values["outcome"].upper()
    if command not in COMMANDS:
        record.problems.append(Problem(path, number, raw, f"the command '{values['command']}' is unknown"))
        return
    if outcome not in OUTCOMES:
        record.problems.append(Problem(path, number, raw, f"the outcome '{values['outcome']}' is unknown"))
        return
    serial = ""
    if values["serial"]:
        serial = normal_serial(values["serial"])
        if serial is None:
            record.problems.append(Problem(path, number, raw,
                                           f"the serial '{values['serial']}' is not 1 to 12 hexadecimal digits"))
            return
    time_text = values.get("time", "")
    record.runs.append(Run(path=path, line=number, raw=raw,
                           station=values.get("station", "") or record.station,
                           time=tool_time(time_text), time_text=time_text,
                           command=command, outcome=outcome, serial=serial,
                           text=values.get("text", "")))

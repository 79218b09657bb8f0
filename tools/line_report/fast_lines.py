"""The lines of a record that are exactly as the tool writes them, read a
whole file at a time with numpy: as many fields as the header, no quote, no
NUL byte, no byte-order mark, a known command and outcome, a serial of
twelve hexadecimal digits or none, a time in the tool's form or none. Such a
line reads the same here as in the tolerant reader; every other line is
left to it."""
from typing import TYPE_CHECKING

import numpy as np
import numpy.typing as npt

from .csv_text import QUOTE, Lines, blanks
from .records import COMMANDS, NO_SERIAL, NO_TIME, OUTCOMES, SERIAL_DIGITS, Header, Runs

if TYPE_CHECKING:
    from .records import Reader

Ints = npt.NDArray[np.int64]
Mask = npt.NDArray[np.bool_]
BLANKS = (0x20, 0x09)
HEX_VALUE = np.full(256, -1, dtype=np.int64)
for _digit, _char in enumerate("0123456789ABCDEF"):
    HEX_VALUE[ord(_char)] = HEX_VALUE[ord(_char.lower())] = _digit
TIME_SHAPE = "dddd-dd-dd dd:dd:dd"
DIGIT_AT = np.array([i for i, c in enumerate(TIME_SHAPE) if c == "d"])
MARK_AT = np.array([i for i, c in enumerate(TIME_SHAPE) if c != "d"])
MARKS = np.array([ord(c) for c in TIME_SHAPE if c != "d"], dtype=np.uint8)
MONTH_DAYS = np.array([0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31])


def gather(view: npt.NDArray[np.uint8], begin: Ints, length: Ints, width: int) -> npt.NDArray[np.uint8]:
    """The fields' bytes as rows of width bytes, zero after each field."""
    if len(view) == 0:
        return np.zeros((len(begin), width), dtype=np.uint8)
    at = begin[:, None] + np.arange(width)
    rows = view[np.minimum(at, len(view) - 1)]
    rows[np.arange(width) >= length[:, None]] = 0
    return rows


def words(rows: npt.NDArray[np.uint8], width: int) -> tuple[list[str], Ints]:
    """The distinct fields and, for each row, which one it is."""
    packed = np.ascontiguousarray(rows).view(f"S{width}").ravel()
    distinct, which = np.unique(packed, return_inverse=True)
    return [bytes(word).decode("latin-1") for word in distinct], which.astype(np.int64)


def coded(rows: npt.NDArray[np.uint8], width: int, names: tuple[str, ...]) -> Ints:
    """Each row's index in names (as the tool writes them: no blanks, any
    letter case), or -1."""
    distinct, which = words(rows, width)
    codes = np.array([names.index(word.upper()) if word.upper() in names else -1 for word in distinct] or [-1],
                     dtype=np.int64)
    return codes[which]


def times(rows: npt.NDArray[np.uint8], length: Ints) -> tuple[Ints, Mask]:
    """Seconds since 1970 of times in the tool's form; which rows are."""
    digits = rows[:, DIGIT_AT].astype(np.int64) - ord("0")
    good = (length == len(TIME_SHAPE)) & (rows[:, MARK_AT] == MARKS).all(axis=1)
    good &= ((digits >= 0) & (digits <= 9)).all(axis=1)
    year = digits[:, 0] * 1000 + digits[:, 1] * 100 + digits[:, 2] * 10 + digits[:, 3]
    month = digits[:, 4] * 10 + digits[:, 5]
    day = digits[:, 6] * 10 + digits[:, 7]
    hour, minute, second = (digits[:, i] * 10 + digits[:, i + 1] for i in (8, 10, 12))
    leap = (year % 4 == 0) & ((year % 100 != 0) | (year % 400 == 0))
    month_ok = (month >= 1) & (month <= 12)
    longest = MONTH_DAYS[np.where(month_ok, month, 1)] + ((month == 2) & leap)
    good &= month_ok & (day >= 1) & (day <= longest) & (hour < 24) & (minute < 60) & (second < 60)
    shifted = year - (month <= 2)
    era = shifted // 400
    of_era = shifted - era * 400
    of_year = (153 * (month + np.where(month > 2, -3, 9)) + 2) // 5 + day - 1
    days = era * 146097 + of_era * 365 + of_era // 4 - of_era // 100 + of_year - 719468
    return days * 86400 + hour * 3600 + minute * 60 + second, good


def read_plain(data: bytes, lines: Lines, rest: Ints, header: Header, reader: "Reader") -> tuple[Runs, Ints]:
    """The runs of the plain lines among rest, and the lines left."""
    view = np.frombuffer(data, dtype=np.uint8)
    starts, stops = lines.starts[rest], lines.stops[rest]
    separators = np.flatnonzero(view == ord(header.separator))
    first_separator = np.searchsorted(separators, starts)
    count = np.searchsorted(separators, stops) - first_separator
    # A quote, a NUL, a line feed inside quotes, a byte-order mark or any
    # byte outside ASCII: the tolerant reader judges the line.
    odd = np.flatnonzero((view == QUOTE) | (view == 0) | (view == 0x0A) | (view >= 0x80))
    plain = (count == header.count - 1) & (np.searchsorted(odd, stops) == np.searchsorted(odd, starts))
    plain &= stops > starts
    index = np.flatnonzero(plain)
    starts, stops, first_separator = starts[index], stops[index], first_separator[index]

    def bounds(column: int) -> tuple[Ints, Ints]:
        begin = starts if column == 0 else separators[first_separator + column - 1] + 1
        end = stops if column == header.count - 1 else separators[first_separator + column]
        return begin, end - begin

    def field(column: int, width: int) -> tuple[npt.NDArray[np.uint8], Ints, Mask]:
        begin, length = bounds(column)
        rows = gather(view, begin, length, width)
        fits = (length <= width) & ~np.isin(rows[:, 0], BLANKS)
        last = rows[np.arange(len(rows)), np.clip(length - 1, 0, width - 1)]
        fits &= (length == 0) | ~np.isin(last, BLANKS)
        return rows, length, fits

    rows, _, good = field(header.command, 16)
    command = coded(rows, 16, COMMANDS)
    rows, _, fits = field(header.outcome, 16)
    outcome = coded(rows, 16, OUTCOMES)
    good &= fits & (command >= 0) & (outcome >= 0)
    rows, length, fits = field(header.serial, SERIAL_DIGITS)
    digits = HEX_VALUE[rows]
    serial = (digits * (16 ** np.arange(SERIAL_DIGITS - 1, -1, -1, dtype=np.int64))).sum(axis=1)
    twelve = (length == SERIAL_DIGITS) & (digits >= 0).all(axis=1)
    serial = np.where(length == 0, NO_SERIAL, serial)
    good &= fits & ((length == 0) | twelve)
    time = np.full(len(starts), NO_TIME, dtype=np.int64)
    if header.time >= 0:
        rows, length, fits = field(header.time, len(TIME_SHAPE))
        seconds, placed = times(rows, length)
        time = np.where(placed, seconds, NO_TIME)
        good &= fits & (placed | (length == 0))
    if header.station >= 0:
        rows, _, fits = field(header.station, 32)
        names, which = words(rows, 32)
        good &= fits
        station = np.array([reader.station_id(name) for name in names] or [0], dtype=np.int64)[which]
    else:
        station = np.full(len(starts), reader.station_id(reader.record.station), dtype=np.int64)
    text = np.full(len(starts), reader.text_id(""), dtype=np.int64)
    if header.text >= 0:
        begin, length = bounds(header.text)
        for at in np.flatnonzero(good & (length > 0)).tolist():
            words_at = data[begin[at]:begin[at] + length[at]].decode("ascii")
            text[at] = reader.text_id(words_at.strip(blanks(header.separator)))
    taken = np.flatnonzero(good)
    runs = Runs(line=lines.numbers[rest][index][taken], start=starts[taken], stop=stops[taken],
                station=station[taken], time=time[taken], command=command[taken], outcome=outcome[taken],
                serial=serial[taken], text=text[taken])
    left = np.ones(len(rest), dtype=bool)
    left[index[taken]] = False
    return runs, rest[left]

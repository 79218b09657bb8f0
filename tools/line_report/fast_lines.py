"""The lines of a record that are exactly as the tool writes them, read a
whole file at a time with numpy: as many fields as the header, no quote but
around the text (with its own quotes doubled), no NUL byte, no byte-order mark, a known command and outcome, a serial of
twelve hexadecimal digits or none, a time in the tool's form or none, CEM
and PC empty or in the tool's form, and an ISP serial that carries them.
Such a line reads the same here as in the tolerant reader; every other line
is left to it."""
import sys
from typing import TYPE_CHECKING, Callable

import numpy as np
import numpy.typing as npt

from .csv_text import QUOTE, Lines, blanks
from .records import COMMAND_NAMES, ISP, NO_SERIAL, NO_TIME, OUTCOMES, SERIAL_DIGITS, Header, Runs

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


def gather(padded: npt.NDArray[np.uint8], begin: Ints, length: Ints, width: int) -> npt.NDArray[np.uint8]:
    """The fields' bytes as rows of width bytes, zero after each field;
    padded is the file's bytes with width zero bytes after them."""
    windows = np.lib.stride_tricks.sliding_window_view(padded, width)
    rows: npt.NDArray[np.uint8] = windows[begin]
    rows[np.arange(width) >= length[:, None]] = 0
    return rows


def words(rows: npt.NDArray[np.uint8]) -> tuple[list[str], Ints]:
    """The distinct fields (of 16 bytes at most) and, for each row, which
    one it is."""
    halves = np.ascontiguousarray(rows).view(np.uint64)
    if not halves[:, 1].any():
        distinct, which = np.unique(halves[:, 0], return_inverse=True)
        texts = [int(value).to_bytes(8, sys.byteorder).rstrip(b"\0").decode("ascii") for value in distinct.tolist()]
        return texts, which.astype(np.int64)
    packed = np.ascontiguousarray(rows).view("S16").ravel()
    found, which = np.unique(packed, return_inverse=True)
    return [bytes(word).decode("ascii") for word in found], which.astype(np.int64)


def coded(rows: npt.NDArray[np.uint8], length: Ints, names: tuple[str, ...]) -> Ints:
    """Each row's index in names, spelt as the tool writes them, or -1 (the
    tolerant reader takes other spellings)."""
    codes = np.full(len(rows), -1, dtype=np.int64)
    for index, name in enumerate(names):
        word = np.zeros(rows.shape[1], dtype=np.uint8)
        word[:len(name)] = np.frombuffer(name.encode(), dtype=np.uint8)
        codes[(length == len(name)) & (rows == word).all(axis=1)] = index
    return codes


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


def quoted_text(view: npt.NDArray[np.uint8], starts: Ints, stops: Ints, header: Header) -> tuple[
        Ints, Ints, Ints, Ints]:
    """The separators that separate (those inside a line's quotes do not)
    and, for each line, whether it holds one quoted field as the tool writes
    it (1), no quote (0) or quotes the tolerant reader must judge (-1), with
    that field's opening and closing quote."""
    separator = ord(header.separator)
    separators = np.flatnonzero(view == separator)
    quotes = np.flatnonzero(view == QUOTE)
    first, last = np.searchsorted(quotes, starts), np.searchsorted(quotes, stops)
    many = last - first
    quoted = np.where(many == 0, 0, -1)
    some = np.flatnonzero((many >= 2) & (many % 2 == 0))
    top = max(len(quotes) - 1, 0)
    opening = np.zeros(len(starts), dtype=np.int64)
    closing = np.zeros(len(starts), dtype=np.int64)
    if not len(some) or header.text < 0:
        return separators, quoted, opening, closing
    opening[some] = quotes[np.minimum(first[some], top)]
    closing[some] = quotes[np.minimum(last[some] - 1, top)]
    size = len(view)
    at_start = (opening[some] == starts[some]) | (view[np.maximum(opening[some] - 1, 0)] == separator)
    at_end = (closing[some] == stops[some] - 1) | (view[np.minimum(closing[some] + 1, size - 1)] == separator)
    ok = np.zeros(len(starts), dtype=bool)
    ok[some] = at_start & at_end
    # Inside the field every quote is doubled: the quotes after the opening
    # one come in pairs side by side.
    line_of = np.searchsorted(starts, quotes, side="right") - 1
    line_of = np.where(line_of >= 0, line_of, 0)
    inner = (quotes > opening[line_of]) & (quotes < closing[line_of]) & ok[line_of]
    relative = np.arange(len(quotes)) - first[line_of]
    paired = np.zeros(len(quotes), dtype=bool)
    paired[:-1] = quotes[1:] == quotes[:-1] + 1
    unpaired = inner & (relative % 2 == 1) & ~paired
    ok[np.unique(line_of[unpaired])] = False
    quoted[ok] = 1
    # Separators inside the quotes are the text's own.
    line_of = np.searchsorted(starts, separators, side="right") - 1
    inside = (line_of >= 0) & ok[np.maximum(line_of, 0)]
    inside &= (separators > opening[np.maximum(line_of, 0)]) & (separators < closing[np.maximum(line_of, 0)])
    return separators[~inside], quoted, opening, closing


def carries_counter(field: Callable[[int, int], tuple[npt.NDArray[np.uint8], Ints, Mask]], header: Header,
                    command: Ints, digits: Ints, twelve: Mask) -> Mask:
    """Which lines have CEM and PC both empty, or in the tool's form with an
    ISP serial (or none, or another command) that carries them at digits 1-2
    and 7-8. The others are left to the tolerant reader, which refuses those
    whose serial is not their counter's."""
    fields = []
    for column in (header.cem, header.pc):
        rows, length, fits = field(column, 4)
        form = (length == 4) & (rows[:, 0] == ord("0")) & np.isin(rows[:, 1], (ord("x"), ord("X")))
        form &= (HEX_VALUE[rows[:, 2]] >= 0) & (HEX_VALUE[rows[:, 3]] >= 0)
        fields.append((fits & ((length == 0) | form), form, HEX_VALUE[rows[:, 2]], HEX_VALUE[rows[:, 3]]))
    (cem_ok, cem_form, cem_high, cem_low), (pc_ok, pc_form, pc_high, pc_low) = fields
    checked = cem_form & pc_form & (command == ISP) & twelve
    carried = (digits[:, 0] == cem_high) & (digits[:, 1] == cem_low) & (digits[:, 6] == pc_high)
    carried &= digits[:, 7] == pc_low
    ok: Mask = cem_ok & pc_ok & (~checked | carried)
    return ok


def read_plain(data: bytes, lines: Lines, rest: Ints, header: Header, reader: "Reader") -> tuple[Runs, Ints]:
    """The runs of the plain lines among rest, and the lines left."""
    view = np.frombuffer(data, dtype=np.uint8)
    starts, stops = lines.starts[rest], lines.stops[rest]
    separators, quoted, first_quote, last_quote = quoted_text(view, starts, stops, header)
    first_separator = np.searchsorted(separators, starts)
    count = np.searchsorted(separators, stops) - first_separator
    # A NUL, a line feed inside quotes, a byte-order mark or any byte outside
    # ASCII: the tolerant reader judges the line.
    odd = np.flatnonzero((view == 0) | (view == 0x0A) | (view >= 0x80))
    plain = (count == header.count - 1) & (np.searchsorted(odd, stops) == np.searchsorted(odd, starts))
    plain &= (stops > starts) & (quoted >= 0)
    # A quoted field must be the text.
    plain &= (quoted == 0) | (np.searchsorted(separators, first_quote) - first_separator == header.text)
    index = np.flatnonzero(plain)
    starts, stops, first_separator = starts[index], stops[index], first_separator[index]
    padded = np.frombuffer(data + bytes(32), dtype=np.uint8)
    quoted, first_quote, last_quote = quoted[index], first_quote[index], last_quote[index]

    def bounds(column: int) -> tuple[Ints, Ints]:
        begin = starts if column == 0 else separators[first_separator + column - 1] + 1
        end = stops if column == header.count - 1 else separators[first_separator + column]
        return begin, end - begin

    def field(column: int, width: int) -> tuple[npt.NDArray[np.uint8], Ints, Mask]:
        begin, length = bounds(column)
        rows = gather(padded, begin, length, width)
        fits = (length <= width) & ~np.isin(rows[:, 0], BLANKS)
        last = rows[np.arange(len(rows)), np.clip(length - 1, 0, width - 1)]
        fits &= (length == 0) | ~np.isin(last, BLANKS)
        return rows, length, fits

    rows, length, good = field(header.command, 12)
    command = coded(rows, length, COMMAND_NAMES)
    rows, length, fits = field(header.outcome, 12)
    outcome = coded(rows, length, OUTCOMES)
    good &= fits & (command >= 0) & (outcome >= 0)
    rows, length, fits = field(header.serial, SERIAL_DIGITS)
    digits = HEX_VALUE[rows]
    serial = (digits * (16 ** np.arange(SERIAL_DIGITS - 1, -1, -1, dtype=np.int64))).sum(axis=1)
    twelve = (length == SERIAL_DIGITS) & (digits >= 0).all(axis=1)
    serial = np.where(length == 0, NO_SERIAL, serial)
    good &= fits & ((length == 0) | twelve)
    if header.cem >= 0 and header.pc >= 0:
        good &= carries_counter(field, header, command, digits, twelve)
    time = np.full(len(starts), NO_TIME, dtype=np.int64)
    if header.time >= 0:
        rows, length, fits = field(header.time, len(TIME_SHAPE))
        seconds, placed = times(rows, length)
        time = np.where(placed, seconds, NO_TIME)
        good &= fits & (placed | (length == 0))
    if header.station >= 0:
        rows, _, fits = field(header.station, 16)
        names, which = words(rows)
        good &= fits
        station = np.array([reader.station_id(name) for name in names] or [0], dtype=np.int64)[which]
    else:
        station = np.full(len(starts), reader.station_id(reader.record.station), dtype=np.int64)
    text = np.full(len(starts), reader.text_id(""), dtype=np.int64)
    if header.text >= 0:
        begin, length = bounds(header.text)
        space = blanks(header.separator)
        for at in np.flatnonzero(good & (length > 0)).tolist():
            if quoted[at]:
                words_at = data[first_quote[at] + 1:last_quote[at]].decode("ascii").replace('""', '"')
            else:
                words_at = data[begin[at]:begin[at] + length[at]].decode("ascii").strip(space)
            text[at] = reader.text_id(words_at)
    taken = np.flatnonzero(good)
    runs = Runs(line=lines.numbers[rest][index][taken], start=starts[taken], stop=stops[taken],
                station=station[taken], time=time[taken], command=command[taken], outcome=outcome[taken],
                serial=serial[taken], text=text[taken])
    left = np.ones(len(rest), dtype=bool)
    left[index[taken]] = False
    return runs, rest[left]

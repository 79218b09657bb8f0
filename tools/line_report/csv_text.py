"""The CSV of the record and the ledger, as the tool reads it.

Lines: CR LF, LF and a lone CR (a spreadsheet's older Macintosh CSV) all
end a line. Inside quotes a bare LF belongs to the field (the tool writes a
text that spans lines that way), but CR LF and a lone CR still end the line,
so a line cut short inside a quoted text ends where the next one begins
instead of swallowing the lines after it.

Fields: RFC 4180 quoting with the separator the header uses; blanks (a space,
and a tab unless it separates) around a field are not part of it."""
import enum

import numpy as np
import numpy.typing as npt

Offsets = npt.NDArray[np.int64]

LF, CR, QUOTE = 0x0A, 0x0D, 0x22
BYTE_ORDER_MARK = b"\xef\xbb\xbf"


class Split(enum.Enum):
    WHOLE = 0  # every field read
    QUOTE_OPEN = 1  # the last field's quote is never closed: cut short inside a quoted text
    MALFORMED = 2  # a character after a closing quote, or a quote inside a field that is not quoted


def blanks(separator: str) -> str:
    return " " if separator == "\t" else " \t"


def split_fields(line: str, separator: str) -> tuple[Split, list[str]]:
    """One line (without its line end) as its fields."""
    space = blanks(separator)
    fields: list[str] = []
    i, size = 0, len(line)
    while True:
        while i < size and line[i] in space:
            i += 1
        if i < size and line[i] == '"':
            i += 1
            value: list[str] = []
            while True:
                if i >= size:
                    fields.append("".join(value))
                    return Split.QUOTE_OPEN, fields
                if line[i] == '"':
                    if line.startswith('""', i):
                        value.append('"')
                        i += 2
                        continue
                    i += 1
                    break
                value.append(line[i])
                i += 1
            while i < size and line[i] in space:
                i += 1
            if i < size and line[i] != separator:
                return Split.MALFORMED, fields
            fields.append("".join(value))
        else:
            end = line.find(separator, i)
            end = size if end < 0 else end
            field = line[i:end].strip(space)
            if '"' in field:
                return Split.MALFORMED, fields
            fields.append(field)
            i = end
        if i >= size:
            return Split.WHOLE, fields
        i += 1  # the separator


def split_plain(line: str, separator: str) -> list[str]:
    """The fields of a line that holds no quote."""
    space = blanks(separator)
    return [field.strip(space) for field in line.split(separator)]


class Lines:
    """The lines of a file's bytes: for each, where it begins, where it ends
    (before its line end) and its number (1 for the first; a bare LF inside
    quotes counts as a line of the file)."""

    def __init__(self, data: bytes) -> None:
        view = np.frombuffer(data, dtype=np.uint8)
        size = len(data)
        feeds = np.flatnonzero(view == LF)
        returns = np.flatnonzero(view == CR)
        # A CR followed by LF is one line end with it; any other CR ends a line alone.
        paired = view[np.minimum(returns + 1, max(size - 1, 0))] == LF
        paired &= returns + 1 < size
        ends = np.sort(np.concatenate((feeds, returns[~paired]))).astype(np.int64)
        is_feed = view[ends] == LF
        crlf = is_feed & (ends > 0) & (view[np.maximum(ends - 1, 0)] == CR)
        hard = ~is_feed | crlf
        # Where each line's text stops: before its CR of a CR LF.
        stops = ends - crlf.astype(np.int64)
        taken = np.ones(len(ends), dtype=bool)
        quotes = np.flatnonzero(view == QUOTE)
        if len(quotes) and not hard.all():
            before = np.searchsorted(quotes, ends)
            begins = np.concatenate((np.zeros(1, dtype=np.int64), ends[:-1] + 1))
            odd = np.flatnonzero((before - np.searchsorted(quotes, begins)) % 2 == 1)
            # A bare LF after an odd number of quotes since its line began is
            # inside a quoted field: only such lines are walked one by one.
            i, n = 0, len(odd)
            while i < n:
                index = int(odd[i])
                parity = 1
                while parity and index < len(ends) and not hard[index]:
                    taken[index] = False
                    index += 1
                    if index < len(ends):
                        parity ^= int(before[index] - before[index - 1]) % 2
                while i < n and odd[i] <= index:
                    i += 1
        kept = np.flatnonzero(taken)
        one = np.ones(1, dtype=np.int64)
        starts: Offsets = np.concatenate((one * 0, ends[kept] + 1))
        numbers: Offsets = np.concatenate((one, kept.astype(np.int64) + 2))
        stops = np.concatenate((stops[kept], one * size))
        # The last line, when something follows the last line end.
        whole = len(kept) + (1 if starts[-1] < size else 0)
        self.starts: Offsets = starts[:whole]
        self.stops: Offsets = stops[:whole]
        self.numbers: Offsets = numbers[:whole]

    def __len__(self) -> int:
        return len(self.starts)


def decode(data: bytes) -> str:
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        # Spreadsheets on Windows save in the ANSI code page.
        return data.decode("cp1252", errors="replace")


def without_marks(data: bytes) -> bytes:
    """A line without the byte-order marks before it (one stands before the
    header, and before a line where files were joined)."""
    while data.startswith(BYTE_ORDER_MARK):
        data = data[len(BYTE_ORDER_MARK):]
    return data

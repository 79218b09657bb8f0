"""Reads the pool folder, POOL.TXT (`CEM PC NEXT LAST`) and the ledger
POOL.CSV (`time,station,CEM,PC,first,last`, one line per block taken), and
each station's SERIAL.TXT (`CEM PC CNT` or, on a line, `CEM PC CNT END`)."""
import os
from dataclasses import dataclass, field

from .csv_text import Lines, Split, decode, split_fields, split_plain, without_marks
from .records import Problem, tool_time

MOST_BYTE, MOST_COUNT = 0xFF, 0xFFFF


@dataclass
class Block:
    line: int
    time: str
    seconds: int  # the time as seconds since 1970, or records.NO_TIME
    station: str
    cem: int
    pc: int
    first: int
    last: int


@dataclass
class Pool:
    folder: str
    counter: tuple[int, int, int, int] | None = None  # CEM, PC, NEXT, LAST
    blocks: list[Block] = field(default_factory=list)
    problems: list[Problem] = field(default_factory=list)

    @property
    def files(self) -> list[str]:
        return [os.path.join(self.folder, "POOL.TXT"), os.path.join(self.folder, "POOL.CSV")]


@dataclass
class Counter:
    """A station's SERIAL.TXT: its block CNT to END, where it holds one."""

    path: str
    station: str
    cem: int = 0
    pc: int = 0
    cnt: int = 0
    end: int | None = None  # None: three numbers, no block
    problem: str = ""  # why it cannot be read; the station's last block is then unknown


def hex_field(text: str) -> int | None:
    """A counter's field: hexadecimal digits, with or without 0x."""
    digits = text[2:] if text[:2] in ("0x", "0X") else text
    if not digits or any(c not in "0123456789abcdefABCDEF" for c in digits):
        return None
    return int(digits, 16)


def hex_fields(path: str) -> tuple[list[int], str]:
    """The numbers of a counter file, or why they cannot be read."""
    try:
        with open(path, "rb") as stream:
            words = decode(stream.read()).split()
    except OSError as error:
        return [], f"cannot be opened: {error.strerror}"
    numbers = [hex_field(word) for word in words]
    if any(number is None for number in numbers):
        return [], "holds a field that is no hexadecimal number: " + " ".join(words)
    return [number for number in numbers if number is not None], ""


def read_counter(path: str, station: str) -> Counter:
    counter = Counter(path=path, station=station)
    numbers, why = hex_fields(path)
    if not why and len(numbers) not in (3, 4):
        why = f"holds {len(numbers)} numbers where it should hold CEM PC CNT END"
    if not why and (numbers[0] > MOST_BYTE or numbers[1] > MOST_BYTE or numbers[-1] > MOST_COUNT):
        why = "holds a number out of its range"
    if why:
        counter.problem = why
        return counter
    counter.cem, counter.pc, counter.cnt = numbers[:3]
    counter.end = numbers[3] if len(numbers) == 4 else None
    return counter


def read_pool_counter(pool: Pool) -> None:
    path = pool.files[0]
    numbers, why = hex_fields(path)
    if why:
        pool.problems.append(Problem(path, 0, "", why))
    elif len(numbers) != 4:
        pool.problems.append(Problem(path, 1, " ".join(f"0x{n:x}" for n in numbers),
                                     "is not four hexadecimal numbers CEM PC NEXT LAST"))
    else:
        pool.counter = (numbers[0], numbers[1], numbers[2], numbers[3])


def read_ledger(pool: Pool) -> None:
    path = pool.files[1]
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as error:
        pool.problems.append(Problem(path, 0, "", f"cannot be opened: {error.strerror}"))
        return
    lines = Lines(data)
    texts = [decode(without_marks(data[start:stop])) for start, stop in zip(lines.starts.tolist(),
                                                                              lines.stops.tolist())]
    numbers = lines.numbers.tolist()
    if not texts:
        pool.problems.append(Problem(path, 0, "", "is empty: no header"))
        return
    wanted = ("time", "station", "cem", "pc", "first", "last")
    names: list[str] = []
    separator = ","
    for separator in (",", ";", "\t"):
        split, fields = split_fields(texts[0], separator)
        names = [name.lower() for name in fields]
        if split == Split.WHOLE and all(name in names for name in wanted[1:]):
            break
    else:
        pool.problems.append(Problem(path, 1, texts[0], "the header is not time,station,CEM,PC,first,last"))
        return
    for number, text in zip(numbers[1:], texts[1:]):
        if not text.strip(" \t"):
            continue
        split, fields = split_fields(text, separator) if '"' in text else (Split.WHOLE, split_plain(text, separator))
        values = dict(zip(names, fields))
        parsed = [hex_field(values.get(name, "")) for name in ("cem", "pc", "first", "last")]
        if split != Split.WHOLE or len(fields) != len(names) or "\0" in text:
            pool.problems.append(Problem(path, number, text, "cannot be read"))
            continue
        cem, pc, low, high = parsed
        if cem is None or pc is None or low is None or high is None:
            pool.problems.append(Problem(path, number, text, "cannot be read"))
            continue
        time = values.get("time", "")
        pool.blocks.append(Block(number, time, tool_time(time), values["station"], cem, pc, low, high))


def read_pool(folder: str) -> Pool:
    pool = Pool(folder=folder)
    read_pool_counter(pool)
    read_ledger(pool)
    return pool

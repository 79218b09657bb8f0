"""Reads the pool folder: POOL.TXT (`CEM PC NEXT LAST`) and the ledger
POOL.CSV (`time,station,CEM,PC,first,last`, one line per block taken)."""
import os
from dataclasses import dataclass, field

from . import records


@dataclass
class Block:
    line: int
    time: str
    station: str
    cem: int
    pc: int
    first: int
    last: int


@dataclass
class Pool:
    folder: str
    counter: tuple | None = None  # (CEM, PC, NEXT, LAST)
    blocks: list = field(default_factory=list)
    problems: list = field(default_factory=list)


def _number(text):
    text = text.strip().lower()
    return int(text, 16) if text and all(c in "0123456789abcdefx" for c in text) and text != "0x" else None


def read_counter(pool):
    path = os.path.join(pool.folder, "POOL.TXT")
    try:
        with open(path, "rb") as stream:
            words = records.decode(stream.read()).split()
    except OSError as error:
        pool.problems.append(records.Problem(path, 0, "", f"cannot be opened: {error.strerror}"))
        return
    try:
        numbers = [_number(word) for word in words]
    except ValueError:
        numbers = [None]
    if len(numbers) != 4 or None in numbers:
        pool.problems.append(records.Problem(path, 1, " ".join(words),
                                             "is not four hexadecimal numbers CEM PC NEXT LAST"))
        return
    pool.counter = tuple(numbers)


def read_ledger(pool):
    path = os.path.join(pool.folder, "POOL.CSV")
    try:
        with open(path, "rb") as stream:
            text = records.decode(stream.read())
    except OSError as error:
        pool.problems.append(records.Problem(path, 0, "", f"cannot be opened: {error.strerror}"))
        return
    header_line = text.split("\n", 1)[0]
    separator = max((",", ";", "\t"), key=header_line.count)
    lines = records.split_lines(text, separator, header_line.endswith("\r"))
    first = next(lines, None)
    if first is None:
        pool.problems.append(records.Problem(path, 0, "", "is empty: no header"))
        return
    names = [name.strip().lower() for name in first[2] or []]
    wanted = ("time", "station", "cem", "pc", "first", "last")
    if any(name not in names for name in wanted[1:]):
        pool.problems.append(records.Problem(path, first[0], first[1],
                                             "the header is not time,station,CEM,PC,first,last"))
        return
    for number, raw, fields, whole in lines:
        if fields is not None and whole and not any(fields):
            continue
        values = dict(zip(names, fields or []))
        try:
            numbers = [_number(values[name]) for name in ("cem", "pc", "first", "last")]
        except (KeyError, ValueError):
            numbers = [None]
        if not whole or fields is None or len(fields) != len(names) or None in numbers:
            pool.problems.append(records.Problem(path, number, raw, "cannot be read"))
            continue
        cem, pc, low, high = numbers
        pool.blocks.append(Block(number, values.get("time", ""), values["station"], cem, pc, low, high))


def read_pool(folder):
    pool = Pool(folder=folder)
    read_counter(pool)
    read_ledger(pool)
    return pool

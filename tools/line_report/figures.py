"""The figures of the report, counted once by count() from the records, the
stations' counters and the pool; the page and the summary only show them,
with the texts made here beside the figures they show."""
import re
import statistics
from collections import Counter as Tally
from dataclasses import dataclass, field
from datetime import date, datetime, timedelta, timezone

import numpy as np
import numpy.typing as npt

from .pool import Block, Counter, Pool
from .records import (COMMAND_NAMES, FAIL, INTERRUPTED, ISP, NO_SERIAL, NO_TIME, OUTCOMES, PASS, STOPPED, VERIFY,
                      CutLine, Problem, Record, no_runs, raw_line, serial_text)

Ints = npt.NDArray[np.int64]
Mask = npt.NDArray[np.bool_]
Spans = list[tuple[int, int]]
Key = tuple[int, int]  # CEM, PC

OTHER_TIME = "time in another form"
DAY = 86400
# More bars than this and the bars are drawn per day, then per week.
MOST_BARS = 96
# A station's cycle time stands out beyond this many times the line's.
SLOW_FACTOR = 1.5
RUNWAY_WINDOW_DAYS = 7
PARETO_TOP = 5
NUMBER_SPACE = 0x10000  # CNT is 16 bits


@dataclass(frozen=True)
class Options:
    date_from: date | None = None
    date_to: date | None = None
    warn_days: int = 14
    idle_minutes: int = 30
    title: str = "Line report"
    written: str = ""


@dataclass
class Units:
    """Readers (units) and runs of a station, a day or the line."""

    ended: int = 0  # units whose last ISP run passed or failed
    passed: int = 0  # ... passed
    first_pass: int = 0  # units whose first ISP run passed
    retested: int = 0  # units with more than one ISP run
    set_aside: int = 0  # units whose last ISP run was INTERRUPTED
    verify_pass: int = 0  # Verify runs, apart from the units
    verify_fail: int = 0
    stopped: int = 0  # runs that sent nothing

    @property
    def first_pass_yield(self) -> float | None:
        return self.first_pass / self.ended if self.ended else None

    @property
    def final_yield(self) -> float | None:
        return self.passed / self.ended if self.ended else None


@dataclass
class Listed:
    """A run named on the page with its line."""

    serial: str
    station: str
    path: str
    line: int
    raw: str


@dataclass
class Gap:
    kind: str  # "block", "serials", "held", "unknown", "pool"
    station: str
    cem: int
    pc: int
    low: int
    high: int


@dataclass
class Cause:
    outcome: str
    command: str
    cause: str  # the text with its variable parts as placeholders
    count: int
    share: float  # of the outcome's runs
    cumulative: float
    stations: dict[str, int]


@dataclass
class Runway:
    free: int
    taken: int  # numbers leased in the window
    window_days: int
    per_day: float
    days_left: float | None  # None: nothing taken in the window
    warn: bool


@dataclass
class Work:
    station: str
    runs: int
    first: str
    last: str
    idle: list[tuple[str, str, int]]  # from, to, minutes
    cycles: int
    cycle_median: float | None  # seconds per reader
    cycle_low: float | None  # the middle half of the cycles: 25th to 75th percentile
    cycle_high: float | None
    slow: bool


@dataclass
class Headline:
    day: str
    units: dict[str, int]  # units passed per station
    line: Units
    top_failure: Cause | None
    without_runs: list[str]


@dataclass
class SerialMap:
    key: Key
    rows: dict[str, dict[str, Spans]]  # row (station or pool): kind: spans
    blocks: dict[str, Spans]
    # Drawn when there is something to see: the pool's own CEM and PC, a
    # serial passed twice, a gap, a number set aside, held or unknown.
    drawn: bool = True


SEEN_KINDS = ("passed twice", "set aside", "gap", "held", "unknown")


@dataclass(frozen=True)
class Figures:
    options: Options
    records: list[Record]
    pool: Pool | None
    counters: list[Counter]
    stations: list[str]
    nameless: int  # runs whose station name was refused: no station
    runs: int
    period: str
    day: str  # the day of the headline: the last of the period
    counts: dict[str, list[int]]  # runs per outcome, per station and "line"
    units: dict[str, Units]  # per station and "line"
    days: list[str]
    day_units: dict[tuple[str, str], Units]  # (day, station or "line")
    bin_kind: str
    bins: list[datetime]
    bin_counts: npt.NDArray[np.int64]  # [station (last: no station), bin, outcome]
    unplaced: int
    unplaced_files: list[str]
    left_out: int
    fail_causes: list[Cause]
    stopped_causes: list[Cause]
    duplicates: list[tuple[str, list[Listed]]]
    passed_once: int
    used: dict[str, dict[Key, Spans]]
    set_aside: list[Listed]
    gaps: list[Gap]
    outside: list[Listed]
    pool_notes: list[str]
    counter_notes: list[str]
    runway: Runway | None
    work: list[Work]
    headline: Headline | None
    serial_maps: list[SerialMap]
    problems: list[Problem] = field(default_factory=list)
    cuts: list[CutLine] = field(default_factory=list)


# Formatters beside the figures they format.

def percent(value: float | None) -> str:
    return "-" if value is None else f"{value * 100:.1f} %"


def yield_text(part: int, whole: int) -> str:
    return "-" if whole == 0 else f"{part / whole * 100:.1f} % ({part} of {whole})"


def cnt_text(low: int, high: int) -> str:
    return f"0x{low:04x}" if low == high else f"0x{low:04x}-0x{high:04x}"


def cnt_spans(spans: Spans) -> str:
    return ", ".join(cnt_text(low, high) for low, high in spans)


def seconds_text(seconds: float | None) -> str:
    if seconds is None:
        return "-"
    return f"{seconds:.0f} s" if seconds < 600 else f"{seconds / 60:.0f} min"


def gap_text(gap: Gap) -> str:
    size = gap.high - gap.low + 1
    head = f"CEM 0x{gap.cem:02x} PC 0x{gap.pc:02x} {cnt_text(gap.low, gap.high)}"
    if gap.kind == "block":
        return f"{head}: block taken by {gap.station}, not programmed ({size} serials)"
    if gap.kind == "serials":
        return f"{head}: in {gap.station}'s block, taken and not programmed ({size})"
    if gap.kind == "held":
        return f"{head}: held by {gap.station} (its SERIAL.TXT), not yet used ({size})"
    if gap.kind == "unknown":
        return f"{head}: {gap.station}'s last block, state unknown without its SERIAL.TXT ({size})"
    return f"{head}: left the pool in no block of the ledger ({size})"


def runway_text(runway: Runway | None) -> str:
    if runway is None:
        return "no pool given (--pool)"
    if runway.days_left is None:
        return f"{runway.free} numbers free; none taken in the last {runway.window_days} days"
    return (f"{runway.free} numbers free: about {runway.days_left:.0f} days at the present rate "
            f"({runway.per_day:.0f} a day over the last {runway.window_days} days)")


def cause_text(cause: Cause) -> str:
    return f"{cause.command} {cause.outcome}: {cause.cause or '(no text)'}"


def day_text(day: int) -> str:
    return (date(1970, 1, 1) + timedelta(days=day)).isoformat()


def time_text(seconds: int, form: str = "%Y-%m-%d %H:%M") -> str:
    return datetime.fromtimestamp(seconds, timezone.utc).strftime(form)


# The causes of failures: the text with what varies from run to run made a placeholder.
CAUSE_PARTS = [(re.compile(r"\b0x[0-9A-Fa-f]+\b"), "0x##"), (re.compile(r"\b[0-9A-Fa-f]{12}\b"), "<serial>"),
               (re.compile(r"\bline \d+\b"), "line #"), (re.compile(r"\b\d+\b"), "#")]


def cause_of(text: str) -> str:
    text = " ".join(text.split())
    for pattern, placeholder in CAUSE_PARTS:
        text = pattern.sub(placeholder, text)
    return text


@dataclass(frozen=True)
class Table:
    """Every run of every record, a column each."""

    record: Ints
    line: Ints
    start: Ints  # where the line's bytes begin and end in its file
    stop: Ints
    station: Ints  # into the stations, -1: no name
    time: Ints
    command: Ints
    outcome: Ints
    serial: Ints
    text: Ints  # into texts
    texts: list[str]


def join_records(records: list[Record], stations: list[str]) -> Table:
    at = {name: index for index, name in enumerate(stations)}
    texts: list[str] = []
    text_at: dict[str, int] = {}
    columns: dict[str, list[Ints]] = {name: [] for name in ("record", "station", "text")}
    for number, record in enumerate(records):
        size = len(record.runs)
        columns["record"].append(np.full(size, number, dtype=np.int64))
        local = np.array([at.get(name, -1) if name else -1 for name in record.stations] or [-1], dtype=np.int64)
        columns["station"].append(local[record.runs.station])
        ids = np.array([text_at.setdefault(text, len(text_at)) for text in record.texts] or [0], dtype=np.int64)
        columns["text"].append(ids[record.runs.text])
    texts = list(text_at)

    def joined(name: str) -> Ints:
        parts = [getattr(record.runs, name) for record in records]
        return np.concatenate(parts) if parts else np.zeros(0, dtype=np.int64)

    def glued(name: str) -> Ints:
        return np.concatenate(columns[name]) if columns[name] else np.zeros(0, dtype=np.int64)

    table = Table(record=glued("record"), line=joined("line"), start=joined("start"), stop=joined("stop"),
                  station=glued("station"), time=joined("time"), command=joined("command"),
                  outcome=joined("outcome"), serial=joined("serial"), text=glued("text"), texts=texts)
    # The runs move into the table: a million lines are kept once.
    for record in records:
        record.runs = no_runs()
    return table


def station_list(records: list[Record], pool: Pool | None, counters: list[Counter]) -> list[str]:
    names = {name for record in records for name in record.stations if name}
    names |= {record.station for record in records if not len(record.runs) and record.refused is None}
    if pool:
        names |= {block.station for block in pool.blocks if block.station}
    names |= {counter.station for counter in counters}
    return sorted(names)


def in_range(table: Table, options: Options) -> tuple[Mask, int]:
    """Which runs are in the dates chosen, and how many are left out for
    having their time in another form."""
    if options.date_from is None and options.date_to is None:
        return np.ones(len(table.line), dtype=bool), 0
    placed = table.time != NO_TIME
    day = np.where(placed, table.time // DAY, 0)
    keep = placed.copy()
    if options.date_from is not None:
        keep &= day >= (options.date_from - date(1970, 1, 1)).days
    if options.date_to is not None:
        keep &= day <= (options.date_to - date(1970, 1, 1)).days
    return keep, int((~placed).sum())


def unit_runs(table: Table, keep: Mask) -> tuple[Ints, Ints, Ints, Ints, Ints]:
    """The units: a reader is its serial on its station; its ISP runs follow
    one another in the record until one passes or is set aside (a later
    pass of the same serial is another reader). For each unit: its station,
    the time of its first run, its first and last outcome, its runs."""
    chosen = np.flatnonzero(keep & (table.command == ISP) & (table.serial != NO_SERIAL)
                            & np.isin(table.outcome, (PASS, FAIL, INTERRUPTED)))
    order = chosen[np.lexsort((table.line[chosen], table.record[chosen], table.serial[chosen],
                               table.station[chosen]))]
    station, serial, outcome = table.station[order], table.serial[order], table.outcome[order]
    new = np.ones(len(order), dtype=bool)
    if len(order):
        new[1:] = ((station[1:] != station[:-1]) | (serial[1:] != serial[:-1])
                   | np.isin(outcome[:-1], (PASS, INTERRUPTED)))
    firsts = np.flatnonzero(new)
    lasts = np.append(firsts[1:] - 1, len(order) - 1) if len(firsts) else firsts
    return (station[firsts], table.time[order][firsts], outcome[firsts], outcome[lasts],
            (lasts - firsts + 1).astype(np.int64))


def tally_units(table: Table, keep: Mask, stations: list[str]) -> tuple[dict[str, Units], list[str],
                                                                      dict[tuple[str, str], Units]]:
    """Units per station and for the line, and per day."""
    station, first_time, first, last, runs = unit_runs(table, keep)
    unit_day = np.where(first_time != NO_TIME, first_time // DAY, -1)
    run_day = np.where(table.time != NO_TIME, table.time // DAY, -1)
    groups: dict[tuple[int, int], Units] = {}

    def add(name: str, stations_of: Ints, days_of: Ints, picked: Mask) -> None:
        """Adds each picked item to its (station, day) group's figure."""
        keys = (stations_of[picked] + 1) * (1 << 32) + (days_of[picked] + 1)
        found, counts = np.unique(keys, return_counts=True)
        for key, n in zip(found.tolist(), counts.tolist()):
            group = groups.setdefault((key // (1 << 32) - 1, key % (1 << 32) - 1), Units())
            setattr(group, name, getattr(group, name) + n)

    ended = np.isin(last, (PASS, FAIL))
    add("ended", station, unit_day, ended)
    add("passed", station, unit_day, last == PASS)
    add("first_pass", station, unit_day, ended & (first == PASS))
    add("retested", station, unit_day, runs > 1)
    add("set_aside", station, unit_day, last == INTERRUPTED)
    for kind, outcome, name in ((VERIFY, PASS, "verify_pass"), (VERIFY, FAIL, "verify_fail"),
                                (-1, STOPPED, "stopped")):
        pick = keep & (table.outcome == outcome)
        if kind >= 0:
            pick &= table.command == kind
        add(name, table.station, run_day, pick)
    totals: dict[str, Units] = {}
    by_day: dict[tuple[str, str], Units] = {}
    names = {d: day_text(d) if d >= 0 else OTHER_TIME for _, d in groups}
    for (s, d), group in groups.items():
        names_here = ["line"] + ([stations[s]] if s >= 0 else [])
        for name in names_here:
            add_units(totals.setdefault(name, Units()), group)
            add_units(by_day.setdefault((names[d], name), Units()), group)
    days = sorted({day for day, _ in by_day if day != OTHER_TIME})
    if any(day == OTHER_TIME for day, _ in by_day):
        days.append(OTHER_TIME)
    for station_name in stations + ["line"]:
        totals.setdefault(station_name, Units())
    return totals, days, by_day


def add_units(total: Units, part: Units) -> None:
    for name in Units.__dataclass_fields__:
        setattr(total, name, getattr(total, name) + getattr(part, name))


def outcome_counts(table: Table, keep: Mask, stations: list[str]) -> dict[str, list[int]]:
    counts: dict[str, list[int]] = {}
    width = len(OUTCOMES)
    cells = np.bincount((table.station[keep] + 1) * width + table.outcome[keep],
                        minlength=(len(stations) + 1) * width).reshape(-1, width)
    for index, name in enumerate(stations):
        counts[name] = cells[index + 1].tolist()
    counts["line"] = cells.sum(axis=0).tolist()
    return counts


def hour_bins(table: Table, keep: Mask, stations: list[str]) -> tuple[str, list[datetime], npt.NDArray[np.int64]]:
    placed = keep & (table.time != NO_TIME)
    width = len(OUTCOMES)
    if not placed.any():
        return "hour", [], np.zeros((len(stations) + 1, 0, width), dtype=np.int64)
    times = table.time[placed]
    first, last = int(times.min()), int(times.max())
    kind, step, origin = "hour", 3600, first - first % 3600
    if (last - origin) // step + 1 > MOST_BARS:
        kind, step, origin = "day", DAY, first - first % DAY
    if (last - origin) // step + 1 > MOST_BARS:
        # Weeks from Monday: 1970-01-01 was a Thursday.
        monday = (first // DAY - 4) // 7 * 7 + 4
        kind, step, origin = "week", 7 * DAY, monday * DAY
    count = (last - origin) // step + 1
    which = (times - origin) // step
    station = np.where(table.station[placed] < 0, len(stations), table.station[placed])
    cells = np.bincount((station * count + which) * width + table.outcome[placed],
                        minlength=(len(stations) + 1) * count * width)
    bins = [datetime.fromtimestamp(origin + i * step, timezone.utc).replace(tzinfo=None) for i in range(count)]
    return kind, bins, cells.reshape(len(stations) + 1, count, width).astype(np.int64)


def pareto(table: Table, keep: Mask, stations: list[str], outcome: int) -> list[Cause]:
    pick = np.flatnonzero(keep & (table.outcome == outcome))
    causes = {text: cause_of(text) for text in {table.texts[i] for i in set(table.text[pick].tolist())}}
    groups: dict[tuple[str, str], Tally[str]] = {}
    for command, text, station in zip(table.command[pick].tolist(), table.text[pick].tolist(),
                                      table.station[pick].tolist()):
        key = (COMMAND_NAMES[command], causes[table.texts[text]])
        groups.setdefault(key, Tally())[stations[station] if station >= 0 else "no station"] += 1
    total = len(pick)
    ranked = sorted(groups.items(), key=lambda item: (-sum(item[1].values()), item[0]))
    out, running = [], 0
    for (command, cause), where in ranked:
        count = sum(where.values())
        running += count
        out.append(Cause(OUTCOMES[outcome], command, cause, count, count / total, running / total,
                         dict(sorted(where.items()))))
    return out


def listed(records: list[Record], table: Table, stations: list[str], at: int) -> Listed:
    record = records[int(table.record[at])]
    station = int(table.station[at])
    serial = int(table.serial[at])
    return Listed(serial_text(serial) if serial != NO_SERIAL else "", stations[station] if station >= 0 else "",
                  record.path, int(table.line[at]), raw_line(record.path, int(table.start[at]), int(table.stop[at])))


def find_duplicates(records: list[Record], table: Table, stations: list[str]) -> tuple[
        list[tuple[str, list[Listed]]], int]:
    """Every serial that passed an ISP run more than once, on one station or
    on several, across every record given whatever the dates."""
    passes = np.flatnonzero((table.command == ISP) & (table.outcome == PASS) & (table.serial != NO_SERIAL))
    serials, counts = np.unique(table.serial[passes], return_counts=True)
    twice = serials[counts > 1]
    found: dict[int, list[Listed]] = {}
    for at in passes[np.isin(table.serial[passes], twice)].tolist():
        found.setdefault(int(table.serial[at]), []).append(listed(records, table, stations, at))
    return [(serial_text(serial), found[serial]) for serial in sorted(found)], int((counts == 1).sum())


def spans_of(numbers: Ints) -> Spans:
    """Sorted distinct numbers as (low, high) runs of consecutive values."""
    if not len(numbers):
        return []
    breaks = np.flatnonzero(np.diff(numbers) != 1)
    lows: Ints = np.concatenate((numbers[:1], numbers[breaks + 1]))
    highs: Ints = np.concatenate((numbers[breaks], numbers[-1:]))
    return list(zip(lows.tolist(), highs.tolist()))


def key_of(serial: Ints) -> tuple[Ints, Ints, Ints]:
    """CEM, PC and CNT of 12-digit serials: digits 1-2, 7-8, 9-12."""
    return serial >> 40, (serial >> 16) & 0xFF, serial & 0xFFFF


@dataclass
class Numbers:
    """What became of each CNT of one CEM and PC."""

    taken: Mask = field(default_factory=lambda: np.zeros(NUMBER_SPACE, dtype=bool))  # passed or set aside
    held: Mask = field(default_factory=lambda: np.zeros(NUMBER_SPACE, dtype=bool))
    unknown: Mask = field(default_factory=lambda: np.zeros(NUMBER_SPACE, dtype=bool))
    owner: Ints = field(default_factory=lambda: np.full(NUMBER_SPACE, -1, dtype=np.int64))  # ledger block
    used: dict[str, Mask] = field(default_factory=dict)  # tried, per station
    passed: dict[str, Mask] = field(default_factory=dict)
    aside: dict[str, Mask] = field(default_factory=dict)
    twice: Mask = field(default_factory=lambda: np.zeros(NUMBER_SPACE, dtype=bool))


def mark(into: dict[str, Mask], station: str, cnt: Ints) -> None:
    into.setdefault(station, np.zeros(NUMBER_SPACE, dtype=bool))[cnt] = True


def serial_numbers(records: list[Record], table: Table, stations: list[str]) -> dict[Key, Numbers]:
    numbers: dict[Key, Numbers] = {}
    isp = np.flatnonzero((table.command == ISP) & (table.serial != NO_SERIAL))
    cem, pc, cnt = key_of(table.serial[isp])
    outcome, station = table.outcome[isp], table.station[isp]
    keys = cem * 256 + pc
    for packed in np.unique(keys).tolist():
        one = keys == packed
        found = numbers.setdefault((packed >> 8, packed & 0xFF), Numbers())
        for s in np.unique(station[one]).tolist():
            mine = one & (station == s)
            name = stations[s] if s >= 0 else "no station"
            mark(found.used, name, cnt[mine])
            mark(found.passed, name, cnt[mine & (outcome == PASS)])
            mark(found.aside, name, cnt[mine & (outcome == INTERRUPTED)])
        found.taken[cnt[one & np.isin(outcome, (PASS, INTERRUPTED))]] = True
        values, counts = np.unique(table.serial[isp][one & (outcome == PASS)], return_counts=True)
        found.twice[values[counts > 1] & 0xFFFF] = True
    for record in records:
        for cut in record.cut:
            if cut.serial:
                value = int(cut.serial, 16)
                key = (value >> 40, (value >> 16) & 0xFF)
                found = numbers[key] if key in numbers else numbers.setdefault(key, Numbers())
                found.taken[value & 0xFFFF] = True
                mark(found.used, cut.station, np.array([value & 0xFFFF]))
    return numbers


def block_states(numbers: dict[Key, Numbers], pool: Pool | None, counters: list[Counter]) -> tuple[
        list[Gap], list[str]]:
    """Held numbers, gaps and blocks of unknown state, from the ledger and
    each station's SERIAL.TXT: a station holds CNT to END of its counter;
    every other number of its blocks that no run passed or set aside is a
    gap. Without a counter that can be read, its last block is unknown."""
    if not pool:
        return [], []
    gaps: list[Gap] = []
    notes: list[str] = []
    by_station = {counter.station: counter for counter in counters}
    latest: dict[str, Block] = {}
    for index, block in enumerate(pool.blocks):
        key = (block.cem, block.pc)
        found = numbers[key] if key in numbers else numbers.setdefault(key, Numbers())
        low, high = max(block.first, 0), min(block.last, NUMBER_SPACE - 1)
        found.owner[low:high + 1] = index
        latest[block.station] = block
    for station, block in sorted(latest.items()):
        counter = by_station.get(station)
        found = numbers[(block.cem, block.pc)]
        if counter is None or counter.problem:
            why = f"{counter.path} {counter.problem}" if counter else "no SERIAL.TXT beside its record"
            notes.append(f"{station}: {why}: the state of its last block is unknown")
            found.unknown[block.first:block.last + 1] = True
        elif counter.end is not None and counter.cnt <= counter.end:
            key = (counter.cem, counter.pc)
            held = numbers[key] if key in numbers else numbers.setdefault(key, Numbers())
            held.held[counter.cnt:counter.end + 1] = True
    for (cem, pc), found in sorted(numbers.items()):
        owner = found.owner
        state = np.select([found.taken, found.held, found.unknown], [0, 1, 2], default=3)
        for kind, code in (("held", 1), ("unknown", 2), ("gap", 3)):
            where = np.flatnonzero((state == code) & (owner >= 0))
            if not len(where):
                continue
            blocks_hit = owner[where]
            for index in np.unique(blocks_hit).tolist():
                block = pool.blocks[index]
                inside = where[blocks_hit == index]
                size = block.last - block.first + 1
                if kind == "gap" and len(inside) == size:
                    gaps.append(Gap("block", block.station, cem, pc, block.first, block.last))
                    continue
                gaps += [Gap("serials" if kind == "gap" else kind, block.station, cem, pc, low, high)
                         for low, high in spans_of(inside)]
    gaps.sort(key=lambda gap: (gap.cem, gap.pc, gap.low))
    return gaps, notes


def passed_outside(records: list[Record], table: Table, stations: list[str], pool: Pool | None) -> list[Listed]:
    """PASS runs whose serial is in no block of their station."""
    if not pool:
        return []
    owners: dict[Key, Ints] = {}
    names = {name: index for index, name in enumerate(stations)}
    for block in pool.blocks:
        key = (block.cem, block.pc)
        if key not in owners:
            owners[key] = np.full(NUMBER_SPACE, -2, dtype=np.int64)
        found = owners[key]
        found[max(block.first, 0):min(block.last, NUMBER_SPACE - 1) + 1] = names.get(block.station, -2)
    passes = np.flatnonzero((table.command == ISP) & (table.outcome == PASS) & (table.serial != NO_SERIAL))
    cem, pc, cnt = key_of(table.serial[passes])
    owner = np.full(len(passes), -2, dtype=np.int64)
    for (c, p), found in owners.items():
        one = (cem == c) & (pc == p)
        owner[one] = found[cnt[one]]
    return [listed(records, table, stations, at) for at in passes[owner != table.station[passes]].tolist()]


def counter_gaps(pool: Pool | None) -> tuple[list[Gap], list[str]]:
    if not pool or pool.counter is None:
        return [], []
    cem, pc, next_cnt, _ = pool.counter
    mine = [block for block in pool.blocks if (block.cem, block.pc) == (cem, pc)]
    notes = []
    others = len(pool.blocks) - len(mine)
    if others:
        notes.append(f"{others} ledger lines are for another CEM and PC than POOL.TXT's")
    if not mine:
        return [], notes
    end = max(block.last for block in mine)
    if next_cnt <= end:
        notes.append(f"the ledger holds blocks up to 0x{end:04x}, past POOL.TXT's NEXT 0x{next_cnt:04x}: "
                     "a lease was cut off after its ledger line; the next lease settles it")
        return [], notes
    if next_cnt > end + 1:
        return [Gap("pool", "", cem, pc, end + 1, next_cnt - 1)], notes
    return [], notes


def serial_maps(numbers: dict[Key, Numbers], gaps: list[Gap], pool: Pool | None,
                stations: list[str]) -> list[SerialMap]:
    maps = []
    for key, found in sorted(numbers.items()):
        rows: dict[str, dict[str, Spans]] = {}
        for station in stations + sorted(set(found.used) - set(stations)):
            if station not in found.used:
                continue
            passed = found.passed.get(station, np.zeros(NUMBER_SPACE, dtype=bool))
            aside = found.aside.get(station, np.zeros(NUMBER_SPACE, dtype=bool))
            tried = found.used[station] & ~passed & ~aside & ~found.taken
            rows[station] = {"passed": spans_of(np.flatnonzero(passed & ~found.twice)),
                             "passed twice": spans_of(np.flatnonzero(passed & found.twice)),
                             "set aside": spans_of(np.flatnonzero(aside)),
                             "tried, no pass": spans_of(np.flatnonzero(tried))}
        for gap in gaps:
            if (gap.cem, gap.pc) == key:
                kind = {"held": "held", "unknown": "unknown"}.get(gap.kind, "gap")
                rows.setdefault(gap.station or "pool", {}).setdefault(kind, []).append((gap.low, gap.high))
        blocks: dict[str, Spans] = {}
        for block in pool.blocks if pool else []:
            if (block.cem, block.pc) == key:
                blocks.setdefault(block.station, []).append((block.first, block.last))
                rows.setdefault(block.station, {})
        if rows:
            current = pool is not None and pool.counter is not None and pool.counter[:2] == key
            seen = any(spans.get(kind) for spans in rows.values() for kind in SEEN_KINDS)
            maps.append(SerialMap(key, rows, blocks, current or seen or not pool))
    return maps


def used_spans(numbers: dict[Key, Numbers]) -> dict[str, dict[Key, Spans]]:
    used: dict[str, dict[Key, Spans]] = {}
    for key, found in sorted(numbers.items()):
        for station, tried in found.used.items():
            if tried.any():
                used.setdefault(station, {})[key] = spans_of(np.flatnonzero(tried))
    return used


def set_aside_runs(records: list[Record], table: Table, stations: list[str]) -> list[Listed]:
    pick = np.flatnonzero((table.command == ISP) & (table.outcome == INTERRUPTED) & (table.serial != NO_SERIAL))
    return [listed(records, table, stations, at) for at in pick.tolist()]


def runway(pool: Pool | None, last_day: int | None, warn_days: int) -> Runway | None:
    """Free numbers over the last 7 days' use: the numbers the ledger leased
    in the 7 days up to the end of the report's last day (fewer when the
    ledger began later), per day."""
    if not pool or pool.counter is None:
        return None
    _, _, next_cnt, last_cnt = pool.counter
    free = max(last_cnt - next_cnt + 1, 0)
    times = [block.seconds for block in pool.blocks if block.seconds != NO_TIME]
    if last_day is None and times:
        last_day = max(times) // DAY
    if last_day is None:
        return Runway(free, 0, 0, 0.0, None, False)
    end = (last_day + 1) * DAY
    begin = end - RUNWAY_WINDOW_DAYS * DAY
    if times:
        begin = max(begin, min(times) // DAY * DAY)
    window_days = max(1, (end - begin) // DAY)
    taken = sum(block.last - block.first + 1 for block in pool.blocks if begin <= block.seconds < end)
    if taken == 0:
        return Runway(free, 0, window_days, 0.0, None, False)
    per_day = taken / window_days
    days_left = free / per_day
    return Runway(free, taken, window_days, per_day, days_left, days_left < warn_days)


def percentile(values: list[float], part: float) -> float:
    ordered = sorted(values)
    at = (len(ordered) - 1) * part
    low = int(at)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (at - low)


def station_work(table: Table, keep: Mask, stations: list[str], day: int | None, idle_minutes: int) -> list[Work]:
    """Each station on the headline's day: first and last run, the waits
    between runs longer than idle_minutes, the cycle time per reader (the
    time from one ISP run to the next, waits aside)."""
    work = []
    placed = keep & (table.time != NO_TIME)
    if day is not None:
        placed &= table.time // DAY == day
    limit = idle_minutes * 60
    for index, station in enumerate(stations):
        mine = placed & (table.station == index)
        times = np.sort(table.time[mine])
        isp = np.sort(table.time[mine & (table.command == ISP)])
        waits = np.diff(times)
        idle = [(time_text(int(times[i]), "%H:%M"), time_text(int(times[i + 1]), "%H:%M"), int(waits[i]) // 60)
                for i in np.flatnonzero(waits > limit).tolist()]
        cycles = [float(step) for step in np.diff(isp).tolist() if step <= limit]
        work.append(Work(station, int(mine.sum()), time_text(int(times[0]), "%H:%M") if len(times) else "-",
                         time_text(int(times[-1]), "%H:%M") if len(times) else "-", idle, len(cycles),
                         statistics.median(cycles) if cycles else None,
                         percentile(cycles, 0.25) if cycles else None, percentile(cycles, 0.75) if cycles else None,
                         False))
    medians = [w.cycle_median for w in work if w.cycle_median is not None]
    if len(medians) >= 2:
        line = statistics.median(medians)
        for item in work:
            item.slow = item.cycle_median is not None and item.cycle_median > SLOW_FACTOR * line
    return work


def headline(day: int | None, units: dict[tuple[str, str], Units], stations: list[str], table: Table,
             keep: Mask) -> Headline | None:
    if day is None:
        return None
    name = day_text(day)
    on_day = keep & (table.time != NO_TIME) & (table.time // DAY == day)
    ran = set(table.station[on_day].tolist())
    day_fails = pareto(table, on_day, stations, FAIL)
    return Headline(name, {s: units.get((name, s), Units()).passed for s in stations},
                    units.get((name, "line"), Units()), day_fails[0] if day_fails else None,
                    [s for index, s in enumerate(stations) if index not in ran])


def count(records: list[Record], pool: Pool | None, counters: list[Counter], options: Options) -> Figures:
    stations = station_list(records, pool, counters)
    table = join_records(records, stations)
    keep, left_out = in_range(table, options)
    units, days, day_units = tally_units(table, keep, stations)
    kind, bins, bin_counts = hour_bins(table, keep, stations)
    placed = keep & (table.time != NO_TIME)
    times = table.time[placed]
    period = (f"{time_text(int(times.min()))} to {time_text(int(times.max()))}" if len(times)
              else "no run with a time in the tool's form")
    last_day: int | None = int(times.max()) // DAY if len(times) else None
    if options.date_to is not None:
        last_day = (options.date_to - date(1970, 1, 1)).days
    unplaced = keep & (table.time == NO_TIME)
    fails = pareto(table, keep, stations, FAIL)
    numbers = serial_numbers(records, table, stations)
    gaps, counter_notes = block_states(numbers, pool, counters)
    pool_gaps, pool_notes = counter_gaps(pool)
    gaps += pool_gaps
    duplicates, passed_once = find_duplicates(records, table, stations)
    return Figures(
        options=options, records=records, pool=pool, counters=counters, stations=stations,
        nameless=int((keep & (table.station < 0)).sum()), runs=int(keep.sum()), period=period,
        day=day_text(last_day) if last_day is not None else "", counts=outcome_counts(table, keep, stations),
        units=units, days=days, day_units=day_units, bin_kind=kind, bins=bins, bin_counts=bin_counts,
        unplaced=int(unplaced.sum()),
        unplaced_files=sorted({records[r].path for r in set(table.record[unplaced].tolist())}),
        left_out=left_out, fail_causes=fails, stopped_causes=pareto(table, keep, stations, STOPPED),
        duplicates=duplicates, passed_once=passed_once, used=used_spans(numbers),
        set_aside=set_aside_runs(records, table, stations), gaps=gaps,
        outside=passed_outside(records, table, stations, pool), pool_notes=pool_notes, counter_notes=counter_notes,
        runway=runway(pool, last_day, options.warn_days),
        work=station_work(table, keep, stations, last_day, options.idle_minutes),
        headline=headline(last_day, day_units, stations, table, keep),
        serial_maps=serial_maps(numbers, gaps, pool, stations),
        problems=[p for record in records for p in record.problems] + (pool.problems if pool else []),
        cuts=[cut for record in records for cut in record.cut])

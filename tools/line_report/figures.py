"""The figures of the report, counted once from the records and the ledger;
the page and the summary only show them."""
from collections import Counter, defaultdict
from dataclasses import dataclass, field
from datetime import timedelta

# More hours than this and the bars are drawn per day.
MOST_HOUR_BARS = 96
OTHER_TIME = "time in another form"


@dataclass
class Gap:
    kind: str  # "block", "serials", "held", "pool"
    station: str
    cem: int
    pc: int
    low: int
    high: int


@dataclass
class Figures:
    records: list
    pool: object
    date_from: object
    date_to: object
    runs: list = field(default_factory=list)
    all_runs: list = field(default_factory=list)
    left_out: int = 0
    stations: list = field(default_factory=list)
    counts: dict = field(default_factory=dict)
    line_counts: Counter = field(default_factory=Counter)
    days: list = field(default_factory=list)
    day_counts: dict = field(default_factory=dict)
    bin_kind: str = "hour"
    bins: list = field(default_factory=list)
    bin_counts: dict = field(default_factory=dict)
    unplaced: list = field(default_factory=list)
    failures: list = field(default_factory=list)
    duplicates: list = field(default_factory=list)
    passed_once: int = 0
    used: dict = field(default_factory=dict)
    set_aside: list = field(default_factory=list)
    cut_given: list = field(default_factory=list)
    gaps: list = field(default_factory=list)
    outside: list = field(default_factory=list)
    pool_notes: list = field(default_factory=list)


def serial_parts(serial):
    """CEM, PC and CNT of a 12-digit serial: characters 1-2, 7-8, 9-12."""
    return int(serial[0:2], 16), int(serial[6:8], 16), int(serial[8:12], 16)


def spans(numbers):
    """Sorted numbers as (low, high) runs of consecutive values."""
    out = []
    for number in sorted(numbers):
        if out and number == out[-1][1] + 1:
            out[-1][1] = number
        else:
            out.append([number, number])
    return [tuple(pair) for pair in out]


def pass_rate(counter):
    """PASS over PASS and FAIL, or None when neither happened."""
    tried = counter["PASS"] + counter["FAIL"]
    return None if tried == 0 else counter["PASS"] / tried


def in_range(run, date_from, date_to):
    if date_from is None and date_to is None:
        return True
    if run.time is None:
        return False
    day = run.time.date()
    return (date_from is None or day >= date_from) and (date_to is None or day <= date_to)


def count_runs(fig):
    stations = {record.station for record in fig.records} | {run.station for run in fig.all_runs}
    if fig.pool:
        stations |= {block.station for block in fig.pool.blocks}
    fig.stations = sorted(stations)
    fig.counts = {station: Counter() for station in fig.stations}
    days = defaultdict(Counter)
    for run in fig.runs:
        fig.counts[run.station][run.outcome] += 1
        fig.line_counts[run.outcome] += 1
        day = run.time.strftime("%Y-%m-%d") if run.time else OTHER_TIME
        days[(day, run.station)][run.outcome] += 1
    fig.days = sorted({day for day, _ in days if day != OTHER_TIME})
    if any(day == OTHER_TIME for day, _ in days):
        fig.days.append(OTHER_TIME)
    fig.day_counts = dict(days)
    fig.unplaced = [run for run in fig.runs if run.time is None]


def count_bins(fig):
    placed = [run for run in fig.runs if run.time is not None]
    fig.bin_counts = {station: defaultdict(Counter) for station in fig.stations}
    if not placed:
        return
    first = min(run.time for run in placed).replace(minute=0, second=0)
    last = max(run.time for run in placed).replace(minute=0, second=0)
    step = timedelta(hours=1)
    if (last - first) / step + 1 > MOST_HOUR_BARS:
        fig.bin_kind, step = "day", timedelta(days=1)
        first, last = first.replace(hour=0), last.replace(hour=0)
    count = int((last - first) / step) + 1
    fig.bins = [first + step * i for i in range(count)]
    for run in placed:
        start = run.time.replace(minute=0, second=0)
        if fig.bin_kind == "day":
            start = start.replace(hour=0)
        fig.bin_counts[run.station][int((start - first) / step)][run.outcome] += 1


def group_failures(fig):
    groups = {}
    for run in fig.runs:
        if run.outcome not in ("FAIL", "STOPPED"):
            continue
        key = (run.outcome, " ".join(run.text.split()))
        groups.setdefault(key, Counter())[run.station] += 1
    fig.failures = sorted(((outcome, text, sum(where.values()), where)
                           for (outcome, text), where in groups.items()),
                          key=lambda group: (-group[2], group[0], group[1]))


def find_duplicates(fig):
    passes = defaultdict(list)
    for run in fig.all_runs:
        if run.command == "ISP" and run.outcome == "PASS" and run.serial:
            passes[run.serial].append(run)
    fig.duplicates = sorted((serial, lines) for serial, lines in passes.items() if len(lines) > 1)
    fig.passed_once = sum(1 for lines in passes.values() if len(lines) == 1)


def map_serials(fig):
    """Which CNT each station used, per CEM and PC; the ledger's gaps."""
    used = defaultdict(lambda: defaultdict(set))
    passed, taken = defaultdict(set), defaultdict(set)
    for run in fig.all_runs:
        if run.command != "ISP" or not run.serial:
            continue
        cem, pc, cnt = serial_parts(run.serial)
        used[run.station][(cem, pc)].add(cnt)
        if run.outcome == "PASS":
            passed[(cem, pc)].add(cnt)
            taken[(cem, pc)].add(cnt)
        if run.outcome == "INTERRUPTED":
            fig.set_aside.append(run)
            taken[(cem, pc)].add(cnt)
    for record in fig.records:
        for cut in record.cut:
            if cut.serial:
                cem, pc, cnt = serial_parts(cut.serial)
                used[cut.station][(cem, pc)].add(cnt)
                taken[(cem, pc)].add(cnt)
                fig.cut_given.append(cut)
    fig.used = {station: dict(kinds) for station, kinds in used.items()}
    if not fig.pool:
        return
    blocks = fig.pool.blocks
    latest = {block.station: block for block in blocks}
    for block in blocks:
        key = (block.cem, block.pc)
        numbers = set(range(block.first, block.last + 1))
        free = numbers - taken[key]
        if not free:
            continue
        if latest[block.station] is block:
            reached = max(numbers & (taken[key] | used[block.station].get(key, set())), default=block.first - 1)
            held = {n for n in free if n > reached}
            free -= held
            fig.gaps += [Gap("held", block.station, *key, low, high) for low, high in spans(held)]
        if free == numbers:
            fig.gaps.append(Gap("block", block.station, *key, block.first, block.last))
        else:
            fig.gaps += [Gap("serials", block.station, *key, low, high) for low, high in spans(free)]
    for run in fig.all_runs:
        if run.command == "ISP" and run.outcome == "PASS" and run.serial:
            cem, pc, cnt = serial_parts(run.serial)
            if not any(b.station == run.station and (b.cem, b.pc) == (cem, pc) and b.first <= cnt <= b.last
                       for b in blocks):
                fig.outside.append(run)
    check_counter(fig)


def check_counter(fig):
    counter = fig.pool.counter
    if counter is None:
        return
    cem, pc, next_cnt, last_cnt = counter
    mine = [block for block in fig.pool.blocks if (block.cem, block.pc) == (cem, pc)]
    others = [block for block in fig.pool.blocks if (block.cem, block.pc) != (cem, pc)]
    if others:
        fig.pool_notes.append(f"{len(others)} ledger lines are for another CEM and PC than POOL.TXT's")
    if not mine:
        return
    end = max(block.last for block in mine)
    if next_cnt <= end:
        fig.pool_notes.append(f"the ledger holds blocks up to 0x{end:04x}, past POOL.TXT's NEXT 0x{next_cnt:04x}: "
                              "a lease was cut off after its ledger line; the next lease settles it")
    elif next_cnt > end + 1:
        fig.gaps.append(Gap("pool", "", cem, pc, end + 1, next_cnt - 1))


def count(records, pool, date_from=None, date_to=None):
    fig = Figures(records=records, pool=pool, date_from=date_from, date_to=date_to)
    fig.all_runs = [run for record in records for run in record.runs]
    fig.runs = [run for run in fig.all_runs if in_range(run, date_from, date_to)]
    if date_from is not None or date_to is not None:
        fig.left_out = sum(1 for run in fig.all_runs if run.time is None)
    count_runs(fig)
    count_bins(fig)
    group_failures(fig)
    find_duplicates(fig)
    map_serials(fig)
    return fig


def free_in_pool(pool):
    if not pool or pool.counter is None:
        return None
    _, _, next_cnt, last_cnt = pool.counter
    return max(last_cnt - next_cnt + 1, 0)


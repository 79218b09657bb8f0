"""The report's figures as plain text, for a terminal or a mail."""
from collections import Counter

from .figures import free_in_pool, pass_rate, spans
from .records import OUTCOMES


def rate_text(counter):
    rate = pass_rate(counter)
    if rate is None:
        return "-"
    return f"{rate * 100:.1f} % ({counter['PASS']} of {counter['PASS'] + counter['FAIL']})"


def cnt_spans(numbers):
    return ", ".join(f"0x{low:04x}" if low == high else f"0x{low:04x}-0x{high:04x}" for low, high in spans(numbers))


def period(fig):
    times = [run.time for run in fig.runs if run.time]
    if not times:
        return "no run with a time in the tool's form"
    return f"{min(times):%Y-%m-%d %H:%M} to {max(times):%Y-%m-%d %H:%M}"


def gap_text(gap):
    size = gap.high - gap.low + 1
    where = f"0x{gap.low:04x}" if size == 1 else f"0x{gap.low:04x}-0x{gap.high:04x}"
    head = f"CEM 0x{gap.cem:02x} PC 0x{gap.pc:02x} {where}"
    if gap.kind == "block":
        return f"{head}: block taken by {gap.station}, not programmed ({size} serials)"
    if gap.kind == "serials":
        return f"{head}: in {gap.station}'s block, taken and not programmed ({size})"
    if gap.kind == "held":
        return f"{head}: held by {gap.station}, not yet used ({size})"
    return f"{head}: left the pool in no block of the ledger ({size})"


def lines(fig):
    out = []
    add = out.append
    dates = ""
    if fig.date_from or fig.date_to:
        dates = f", dates {fig.date_from or '...'} to {fig.date_to or '...'}"
    add(f"Line report: {len(fig.stations)} stations, {len(fig.runs)} runs from {len(fig.records)} records"
        f"{dates}, {period(fig)}")
    add("")
    if fig.duplicates:
        add(f"!!! SERIAL PASSED MORE THAN ONCE: {len(fig.duplicates)}")
        for serial, runs in fig.duplicates:
            add(f"{serial} passed {len(runs)} times:")
            for run in runs:
                add(f"  {run.path} line {run.line} ({run.station}): {run.raw}")
    else:
        add(f"No serial passed more than once ({fig.passed_once} serials passed once).")
    problems = [p for record in fig.records for p in record.problems]
    if fig.pool:
        problems += fig.pool.problems
    if problems:
        add("")
        add(f"Lines that cannot be read (not counted): {len(problems)}")
        for problem in problems:
            where = problem.path if problem.line == 0 else f"{problem.path} line {problem.line}"
            add(f"  {where}: {problem.why}" + (f": {problem.raw}" if problem.raw else ""))
    cuts = [cut for record in fig.records for cut in record.cut]
    if cuts:
        add("")
        add(f"Lines cut short (skipped): {len(cuts)}")
        for cut in cuts:
            given = f", serial {cut.serial} counted as given" if cut.serial else ""
            add(f"  {cut.path} line {cut.line}{given}: {cut.raw}")
    if fig.unplaced:
        add("")
        files = sorted({run.path for run in fig.unplaced})
        add(f"Times in another form (counted, in no hour): {len(fig.unplaced)} lines ({', '.join(files)})")
    if fig.left_out:
        add(f"Times in another form, outside the dates chosen: {fig.left_out} lines")
    add("")
    add(f"{'Runs':<12}" + "".join(f"{name:>12}" for name in OUTCOMES) + "  pass rate")
    for station in fig.stations + [None]:
        counter = fig.line_counts if station is None else fig.counts[station]
        add(f"{station or 'line':<12}" + "".join(f"{counter[name]:>12}" for name in OUTCOMES)
            + f"  {rate_text(counter)}")
    add("")
    add("Pass rate per day")
    for day in fig.days:
        cells = [f"{station} {rate_text(fig.day_counts[(day, station)])}"
                 for station in fig.stations if (day, station) in fig.day_counts]
        add(f"  {day}: " + "; ".join(cells))
    add("")
    add(f"Runs per {fig.bin_kind} (line)")
    for index, start in enumerate(fig.bins):
        total = sum((fig.bin_counts[s][index] for s in fig.stations), start=Counter())
        label = f"{start:%Y-%m-%d %H:00}" if fig.bin_kind == "hour" else f"{start:%Y-%m-%d}"
        add(f"  {label}  " + "  ".join(f"{name} {total[name]}" for name in OUTCOMES))
    add("")
    add("Failures by text")
    if not fig.failures:
        add("  none")
    for outcome, text, count, where in fig.failures:
        stations = ", ".join(f"{station} {n}" for station, n in sorted(where.items()))
        add(f"  {count:>5}  {outcome:<8} {text or '(no text)'}  [{stations}]")
    add("")
    add("Serials used (all records given)")
    for station in fig.stations:
        for (cem, pc), numbers in sorted(fig.used.get(station, {}).items()):
            add(f"  {station}: CEM 0x{cem:02x} PC 0x{pc:02x} {cnt_spans(numbers)}")
    for run in fig.set_aside:
        add(f"  set aside (INTERRUPTED): {run.serial} {run.station} ({run.path} line {run.line})")
    if fig.pool:
        add("")
        counter = fig.pool.counter
        if counter:
            cem, pc, next_cnt, last_cnt = counter
            add(f"Pool {fig.pool.folder}: CEM 0x{cem:02x} PC 0x{pc:02x} NEXT 0x{next_cnt:04x} "
                f"LAST 0x{last_cnt:04x}, {free_in_pool(fig.pool)} free")
        add(f"Blocks in the ledger: {len(fig.pool.blocks)}")
        for block in fig.pool.blocks:
            add(f"  {block.station}: CEM 0x{block.cem:02x} PC 0x{block.pc:02x} "
                f"0x{block.first:04x}-0x{block.last:04x} ({block.time})")
        for note in fig.pool_notes:
            add(f"  note: {note}")
        add("Gaps")
        shown = [gap for gap in fig.gaps if gap.kind != "held"]
        if not shown and not fig.set_aside:
            add("  none")
        for gap in shown:
            add(f"  {gap_text(gap)}")
        for run in fig.set_aside:
            add(f"  set aside: {run.serial} ({run.station})")
        for gap in fig.gaps:
            if gap.kind == "held":
                add(f"  not a gap: {gap_text(gap)}")
        for run in fig.outside:
            add(f"  passed outside {run.station}'s blocks: {run.serial} ({run.path} line {run.line})")
    return out


def write(fig, stream):
    for line in lines(fig):
        stream.write(line + "\n")


"""The report's figures as plain text: a summary the size of a mail (at
most 40 lines, whatever the period), or with --long every line behind it."""
from typing import TextIO

from .figures import (OTHER_TIME, PARETO_TOP, Figures, Units, cause_text, cnt_spans, gap_text, percent,
                      runway_text, seconds_text, yield_text)
from .records import OUTCOMES

MOST_DUPLICATES = 3
MOST_STATIONS = 8


def units_row(name: str, units: Units) -> str:
    return (f"{name:<10}{units.passed:>7}  {yield_text(units.first_pass, units.ended):<22}"
            f"{percent(units.final_yield):>8}{units.retested:>9}{units.set_aside:>6}"
            f"{units.verify_pass:>7}/{units.verify_fail:<4}{units.stopped:>8}")


UNITS_HEAD = (f"{'station':<10}{'passed':>7}  {'first-pass yield':<22}{'final':>8}{'retests':>9}{'aside':>6}"
              f"{'verify':>7}/{'fail':<4}{'stopped':>8}")


def not_counted(fig: Figures) -> str:
    parts = []
    if fig.problems:
        parts.append(f"lines that cannot be read {len(fig.problems)}")
    if fig.cuts:
        parts.append(f"lines cut short {len(fig.cuts)}")
    if fig.unplaced:
        parts.append(f"times in another form {fig.unplaced}")
    if fig.nameless:
        parts.append(f"runs of a refused Station_name (no station) {fig.nameless}")
    return ", ".join(parts)


def record_notes(fig: Figures) -> list[str]:
    notes = []
    for record in fig.records:
        if record.refused is not None:
            notes.append(f"{record.path} cannot be read, not counted: {record.refused.why}")
        elif record.empty:
            notes.append(f"{record.path} is empty ({record.empty}): no run counted")
    return notes


def short(fig: Figures) -> list[str]:
    out: list[str] = []
    add = out.append
    options = fig.options
    dates = ""
    if options.date_from or options.date_to:
        dates = f", dates {options.date_from or '...'} to {options.date_to or '...'}"
    add(f"{options.title}: {len(fig.stations)} stations, {fig.runs} runs from {len(fig.records)} records{dates}, "
        f"{fig.period}; written {options.written}")
    add("")
    if fig.duplicates:
        add(f"!!! SERIAL PASSED MORE THAN ONCE: {len(fig.duplicates)}")
        for serial, runs in fig.duplicates[:MOST_DUPLICATES]:
            add(f"  {serial}: " + ", ".join(f"{run.path} line {run.line} ({run.station})" for run in runs))
        if len(fig.duplicates) > MOST_DUPLICATES:
            add(f"  and {len(fig.duplicates) - MOST_DUPLICATES} more: --long lists every one")
    else:
        add(f"No serial passed more than once ({fig.passed_once} serials passed once).")
    add("")
    head = fig.headline
    if head:
        add(f"{head.day}, the last day of the report:")
        add(f"  readers passed {head.line.passed}: "
            + ", ".join(f"{station} {count}" for station, count in head.units.items()))
        add(f"  first-pass yield {yield_text(head.line.first_pass, head.line.ended)}, final yield "
            f"{percent(head.line.final_yield)}, {head.line.retested} retested")
        add("  top failure: " + (f"{cause_text(head.top_failure)} ({head.top_failure.count})"
                                 if head.top_failure else "none"))
        slow = [w for w in fig.work if w.slow]
        median = [w for w in fig.work if w.cycle_median is not None]
        cycle = ""
        if slow:
            cycle = ("; slow: " + ", ".join(f"{w.station} {seconds_text(w.cycle_median)} a reader" for w in slow)
                     + " (medians: " + ", ".join(f"{w.station} {seconds_text(w.cycle_median)}" for w in median) + ")")
        add(f"  stations without runs: {', '.join(head.without_runs) or 'none'}{cycle}")
    warn = "!!! " if fig.runway and fig.runway.warn else ""
    add(f"{'  ' if head else ''}{warn}pool: {runway_text(fig.runway)}")
    add("")
    add(UNITS_HEAD + f"  (units, {'whole period' if len(fig.days) != 1 else fig.days[0]})")
    shown = fig.stations[:MOST_STATIONS]
    for station in shown:
        add(units_row(station, fig.units[station]))
    if len(fig.stations) > len(shown):
        add(f"and {len(fig.stations) - len(shown)} more stations: --long lists every one")
    add(units_row("line", fig.units["line"]))
    add("")
    total = sum(cause.count for cause in fig.fail_causes)
    top = min(PARETO_TOP, len(fig.fail_causes))
    add(f"FAIL causes, top {top} of {len(fig.fail_causes)} ({total} runs):" if fig.fail_causes else "No FAIL.")
    for cause in fig.fail_causes[:PARETO_TOP]:
        add(f"  {cause.count:>5} {cause.share * 100:5.1f} % {cause.cumulative * 100:5.1f} %  {cause_text(cause)}")
    stopped = sum(cause.count for cause in fig.stopped_causes)
    if fig.stopped_causes:
        most = fig.stopped_causes[0]
        add(f"STOPPED (nothing sent): {stopped} runs, most: {cause_text(most)} ({most.count})")
    notes = record_notes(fig)
    lost = [gap for gap in fig.gaps if gap.kind in ("block", "serials", "pool")]
    if notes:
        add(notes[0] + (f" (and {len(notes) - 1} more records: --long lists them)" if len(notes) > 1 else ""))
    if not_counted(fig):
        add(f"Not counted: {not_counted(fig)} (--long lists them)")
    if lost or fig.set_aside:
        add(f"Gaps {len(lost)} ({sum(g.high - g.low + 1 for g in lost)} numbers), serials set aside "
            f"{len(fig.set_aside)} (--long lists them)")
    if fig.outside:
        add(f"!!! Serials passed outside their station's blocks: {len(fig.outside)} (--long lists them)")
    if fig.counter_notes:
        add(f"Stations whose last block's state is unknown: {len(fig.counter_notes)}: " + fig.counter_notes[0]
            + (" ..." if len(fig.counter_notes) > 1 else ""))
    return out


def full(fig: Figures) -> list[str]:
    """Every line behind the summary."""
    out: list[str] = []
    add = out.append
    for serial, runs in fig.duplicates:
        add(f"{serial} passed {len(runs)} times:")
        for run in runs:
            add(f"  {run.path} line {run.line} ({run.station}): {run.raw}")
    for note in record_notes(fig):
        add(note)
    if fig.problems:
        add("")
        add(f"Lines that cannot be read (not counted): {len(fig.problems)}")
        for problem in fig.problems:
            where = problem.path if problem.line == 0 else f"{problem.path} line {problem.line}"
            add(f"  {where}: {problem.why}" + (f": {problem.raw}" if problem.raw else ""))
    if fig.cuts:
        add("")
        add(f"Lines cut short (skipped): {len(fig.cuts)}")
        for cut in fig.cuts:
            given = f", serial {cut.serial} counted as given" if cut.serial else ""
            add(f"  {cut.path} line {cut.line}{given}: {cut.raw}")
    if fig.unplaced:
        add("")
        add(f"Times in another form (counted, in no hour): {fig.unplaced} lines ({', '.join(fig.unplaced_files)})")
    if fig.left_out:
        add(f"Times in another form, outside the dates chosen: {fig.left_out} lines")
    add("")
    add(f"{'Runs':<12}" + "".join(f"{name:>12}" for name in OUTCOMES))
    for station in fig.stations + ["line"]:
        add(f"{station:<12}" + "".join(f"{n:>12}" for n in fig.counts[station]))
    add("")
    add("Units per day")
    add(f"{'':<2}{UNITS_HEAD}")
    for day in fig.days:
        add(f"  {day}")
        for station in fig.stations + ["line"]:
            units = fig.day_units.get((day, station))
            if units:
                add(f"  {units_row(station, units)}")
    add("")
    add(f"Stations at work on {fig.day or OTHER_TIME}: first, last run, cycle time per reader (median, "
        "middle half), idle")
    for work in fig.work:
        spread = f"{seconds_text(work.cycle_low)}-{seconds_text(work.cycle_high)}" if work.cycles else "-"
        flag = " SLOW" if work.slow else " NO RUN" if not work.runs else ""
        idle = "; ".join(f"{a}-{b} {m} min" for a, b, m in work.idle)
        add(f"  {work.station:<10}{work.first:>6}{work.last:>6}  {seconds_text(work.cycle_median):>6} ({spread})"
            f"{flag}" + (f"  idle {idle}" if idle else ""))
    add("")
    add(f"Runs per {fig.bin_kind} (line, bins with runs)")
    totals = fig.bin_counts.sum(axis=0)
    for index, start in enumerate(fig.bins):
        if totals[index].any():
            label = f"{start:%Y-%m-%d %H:00}" if fig.bin_kind == "hour" else f"{start:%Y-%m-%d}"
            add(f"  {label}  " + "  ".join(f"{name} {int(n)}" for name, n in zip(OUTCOMES, totals[index])))
    for title, causes in (("FAIL causes", fig.fail_causes), ("STOPPED causes", fig.stopped_causes)):
        add("")
        add(f"{title}: {len(causes)}")
        for cause in causes:
            stations = ", ".join(f"{station} {n}" for station, n in cause.stations.items())
            add(f"  {cause.count:>5} {cause.share * 100:5.1f} % {cause.cumulative * 100:5.1f} %  {cause_text(cause)}"
                f"  [{stations}]")
    add("")
    add("Serials used (all records given)")
    for station, keys in fig.used.items():
        for (cem, pc), spans in keys.items():
            add(f"  {station}: CEM 0x{cem:02x} PC 0x{pc:02x} {cnt_spans(spans)}")
    for run in fig.set_aside:
        add(f"  set aside (INTERRUPTED): {run.serial} {run.station} ({run.path} line {run.line})")
    if fig.pool:
        add("")
        counter = fig.pool.counter
        if counter:
            cem, pc, next_cnt, last_cnt = counter
            add(f"Pool {fig.pool.folder}: CEM 0x{cem:02x} PC 0x{pc:02x} NEXT 0x{next_cnt:04x} LAST 0x{last_cnt:04x}")
        add(f"Blocks in the ledger: {len(fig.pool.blocks)}")
        for block in fig.pool.blocks:
            add(f"  {block.station}: CEM 0x{block.cem:02x} PC 0x{block.pc:02x} "
                f"0x{block.first:04x}-0x{block.last:04x} ({block.time})")
        for note in fig.pool_notes + fig.counter_notes:
            add(f"  note: {note}")
        add("Gaps")
        lost = [gap for gap in fig.gaps if gap.kind in ("block", "serials", "pool")]
        if not lost and not fig.set_aside:
            add("  none")
        for gap in lost:
            add(f"  {gap_text(gap)}")
        for run in fig.set_aside:
            add(f"  set aside: {run.serial} ({run.station})")
        for gap in fig.gaps:
            if gap.kind in ("held", "unknown"):
                add(f"  not a gap: {gap_text(gap)}")
        for run in fig.outside:
            add(f"  passed outside {run.station}'s blocks: {run.serial} ({run.path} line {run.line})")
    return out


def write(fig: Figures, stream: TextIO, long: bool = False) -> None:
    lines = short(fig)
    if long:
        lines += ["", "--- the whole listing ---"] + full(fig)
    for line in lines:
        stream.write(line + "\n")

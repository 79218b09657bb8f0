"""The report as one HTML page that stands alone: the charts inline as SVG,
the styles in the page, no script, nothing fetched. Every figure in a table
carries a data-figure name, so that a test can read it back. It prints on
two A4 pages for 60 days of 8 stations."""
from html import escape

from . import charts as drawing
from .figures import (OTHER_TIME, Cause, Figures, Units, cause_text, cnt_spans, gap_text, percent, runway_text,
                      seconds_text, yield_text)
from .records import OUTCOMES

STYLE = f"""
@page {{ size: A4; margin: 10mm 12mm; }}
body {{ font: 8.5pt/1.25 sans-serif; color: #212121; margin: 0 auto; max-width: 186mm; }}
h1 {{ font-size: 13pt; margin: 0 0 2pt; }}
h2 {{ font-size: 10pt; margin: 7pt 0 2pt; border-bottom: 1px solid #bdbdbd; }}
p {{ margin: 2pt 0; }}
section {{ break-inside: avoid; }}
.alarm {{ background: {drawing.ALARM}; color: #fff; padding: 4pt 7pt; font-weight: bold; }}
.alarm code {{ font-weight: normal; color: #fff; }}
.alarm li {{ margin-top: 2pt; }}
.clear {{ border-left: 5pt solid {drawing.BLUE}; padding: 2pt 6pt; font-weight: bold; }}
.warn {{ border-left: 4pt solid #616161; padding: 2pt 6pt; }}
.headline {{ border: 1.5pt solid #212121; padding: 3pt 7pt; }}
.headline b {{ font-size: 10pt; }}
ul {{ margin: 1pt 0; padding-left: 14pt; }}
code {{ font: 7.5pt monospace; word-break: break-all; }}
table {{ border-collapse: collapse; margin: 2pt 0; }}
th, td {{ padding: 0.5pt 5pt; text-align: right; border-bottom: 1px solid #e0e0e0; vertical-align: top; }}
th:first-child, td:first-child, td.text, th.text {{ text-align: left; }}
.side {{ display: flex; gap: 8pt; align-items: flex-start; }}
.side > div {{ flex: 1 1 0; }}
td[data-figure] {{ white-space: nowrap; }}
td.text {{ white-space: normal; }}
svg {{ max-width: 100%; height: auto; }}
.muted {{ color: #616161; }}
"""
# Lines named one by one on the page; the summary names them all.
MOST_LISTED = 10
# Ranges of CNT listed in the table of serials used; beyond, their count.
MOST_SPANS = 40
# Days of the per-day table on the page; the summary with --long has them all.
MOST_DAYS = 7


def figure_cell(name: str, value: object, css: str = "") -> str:
    kind = f' class="{css}"' if css else ""
    return f'<td{kind} data-figure="{escape(name)}">{escape(str(value))}</td>'


def more(count: int) -> str:
    if count <= MOST_LISTED:
        return ""
    return f"<li>and {count - MOST_LISTED} more: the text summary with --long lists every one</li>"


def banner(fig: Figures) -> str:
    if not fig.duplicates:
        return (f'<p class="clear">No serial passed more than once: {fig.passed_once} serials passed once, '
                f'across all {len(fig.records)} records given.</p>')
    items = []
    for serial, runs in fig.duplicates[:MOST_LISTED]:
        where = "".join(f"<li>{escape(run.path)} line {run.line} ({escape(run.station)}): "
                        f"<code>{escape(run.raw)}</code></li>" for run in runs)
        items.append(f'<li data-figure="duplicate-{serial}">{serial} passed {len(runs)} times<ul>{where}</ul></li>')
    return (f'<div class="alarm"><p>SERIAL PASSED MORE THAN ONCE: {len(fig.duplicates)}</p>'
            f'<ul>{"".join(items)}{more(len(fig.duplicates))}</ul></div>')


def headline(fig: Figures) -> str:
    head = fig.headline
    runway = f'<li data-figure="runway">pool: {escape(runway_text(fig.runway))}</li>'
    if fig.runway and fig.runway.warn:
        runway = (f'<li data-figure="runway"><b>pool: {escape(runway_text(fig.runway))}: fewer than '
                  f'{fig.options.warn_days} days left</b></li>')
    if head is None:
        return f'<div class="headline"><b>No run with a time in the tool\'s form.</b><ul>{runway}</ul></div>'
    passed = ", ".join(f"{escape(s)} {n}" for s, n in head.units.items())
    top = f"{escape(cause_text(head.top_failure))} ({head.top_failure.count})" if head.top_failure else "none"
    slow = [w for w in fig.work if w.slow]
    slow_item = ""
    if slow:
        slow_item = ("<li data-figure=\"slow\">slow: " + ", ".join(
            f"{escape(w.station)} {seconds_text(w.cycle_median)} a reader" for w in slow) + "</li>")
    return (f'<div class="headline"><b>{head.day}: {head.line.passed} readers passed</b>'
            f'<ul><li data-figure="headline-passed">per station: {passed or "none"}</li>'
            f'<li data-figure="headline-yield">first-pass yield {yield_text(head.line.first_pass, head.line.ended)}'
            f", final yield {percent(head.line.final_yield)}, {head.line.retested} retested</li>"
            f'<li data-figure="headline-failure">top failure: {top}</li>{runway}'
            f'<li data-figure="headline-idle">stations without runs: '
            f'{escape(", ".join(head.without_runs)) or "none"}</li>{slow_item}</ul></div>')


def warnings(fig: Figures) -> str:
    out = []
    notes = []
    for record in fig.records:
        if record.refused is not None:
            notes.append(f"{escape(record.path)} cannot be read, not counted: {escape(record.refused.why)}")
        elif record.empty:
            notes.append(f"{escape(record.path)} is empty ({escape(record.empty)}): no run counted")
    notes += [escape(note) for note in fig.counter_notes]
    if fig.nameless:
        notes.append(f"Runs that name no station (a refused Station_name), counted for the line only: {fig.nameless}")
    if notes:
        out.append(f'<div class="warn" data-figure="notes-{len(notes)}"><ul>'
                   + "".join(f"<li>{note}</li>" for note in notes) + "</ul></div>")
    if fig.problems:
        items = "".join(
            f"<li>{escape(p.path)}{'' if p.line == 0 else f' line {p.line}'}: {escape(p.why)}"
            + (f": <code>{escape(p.raw)}</code>" if p.raw else "") + "</li>" for p in fig.problems[:MOST_LISTED])
        out.append(f'<div class="warn" data-figure="unreadable-{len(fig.problems)}"><b>Lines that cannot be '
                   f'read, not counted: {len(fig.problems)}</b><ul>{items}{more(len(fig.problems))}</ul></div>')
    if fig.cuts:
        items = "".join(f"<li>{escape(c.path)} line {c.line}"
                        + (f", serial {c.serial} counted as given" if c.serial else "")
                        + f": <code>{escape(c.raw)}</code></li>" for c in fig.cuts[:MOST_LISTED])
        out.append(f'<div class="warn" data-figure="cut-{len(fig.cuts)}"><b>Lines cut short (a power cut), '
                   f'skipped: {len(fig.cuts)}</b><ul>{items}{more(len(fig.cuts))}</ul></div>')
    if fig.unplaced:
        files = ", ".join(escape(path) for path in fig.unplaced_files)
        out.append(f'<p class="warn" data-figure="unplaced-{fig.unplaced}">{fig.unplaced} runs have their '
                   f"time in another form ({files}): counted, but in no hour or day.</p>")
    if fig.left_out:
        out.append(f'<p class="warn">{fig.left_out} runs have their time in another form and are left out of '
                   f"the dates chosen (they still count for the duplicates and the serials).</p>")
    return "".join(out)


UNITS_HEAD = ("<tr><th>station</th><th>passed</th><th>first-pass yield</th><th>final</th><th>retests</th>"
              "<th>set aside</th><th>Verify PASS</th><th>Verify FAIL</th><th>STOPPED</th></tr>")


def units_cells(name: str, units: Units) -> str:
    return (figure_cell(f"{name}-passed", units.passed)
            + figure_cell(f"{name}-first-pass", yield_text(units.first_pass, units.ended))
            + figure_cell(f"{name}-final", percent(units.final_yield))
            + figure_cell(f"{name}-retests", units.retested) + figure_cell(f"{name}-aside", units.set_aside)
            + figure_cell(f"{name}-verify-pass", units.verify_pass)
            + figure_cell(f"{name}-verify-fail", units.verify_fail) + figure_cell(f"{name}-stopped", units.stopped))


def units_table(fig: Figures) -> str:
    rows = []
    for station in fig.stations + ["line"]:
        label = escape(station) if station != "line" else "<b>line</b>"
        rows.append(f"<tr><td>{label}</td>{units_cells(station, fig.units[station])}</tr>")
    return f"<table>{UNITS_HEAD}{''.join(rows)}</table>"


def day_table(fig: Figures) -> str:
    days = [day for day in fig.days if day != OTHER_TIME][-MOST_DAYS:]
    days += [day for day in fig.days if day == OTHER_TIME]
    head = "<tr><th>day</th>" + "".join(f"<th>{escape(s)}</th>" for s in fig.stations) + "<th>line</th></tr>"
    rows = []
    for day in days:
        cells = ""
        for station in fig.stations + ["line"]:
            units = fig.day_units.get((day, station))
            cells += (figure_cell(f"day-{day}-{station}", f"{units.passed}, {percent(units.first_pass_yield)}")
                      if units else "<td></td>")
        rows.append(f"<tr><td>{escape(day)}</td>{cells}</tr>")
    shown = "" if len(fig.days) <= len(days) else f" (the last {MOST_DAYS} of {len(fig.days)} days)"
    return (f"<p><b>Per day</b>{shown}: readers passed, first-pass yield</p>"
            f"<table>{head}{''.join(rows)}</table>")


def work_table(fig: Figures) -> str:
    rows = []
    for work in fig.work:
        flags = []
        if not work.runs:
            flags.append("NO RUN")
        if work.slow:
            flags.append("SLOW")
        spread = f"{seconds_text(work.cycle_low)} to {seconds_text(work.cycle_high)}" if work.cycles else "-"
        idle = "; ".join(f"{a}-{b} ({m} min)" for a, b, m in work.idle) or "-"
        name = escape(work.station)
        rows.append(f"<tr><td>{name}</td>{figure_cell(f'work-{work.station}-runs', work.runs)}"
                    f"<td>{work.first}</td><td>{work.last}</td>"
                    f"{figure_cell(f'work-{work.station}-cycle', seconds_text(work.cycle_median))}"
                    f"<td>{spread}</td>{figure_cell(f'work-{work.station}-idle', idle, 'text')}"
                    f"{figure_cell(f'work-{work.station}-flags', ' '.join(flags), 'text')}</tr>")
    return ("<table><tr><th>station</th><th>runs</th><th>first</th><th>last</th><th>cycle (median)</th>"
            "<th>middle half</th><th class=\"text\">idle over "
            f"{fig.options.idle_minutes} min</th><th class=\"text\">flags</th></tr>{''.join(rows)}</table>")


def pareto_table(causes: list[Cause], name: str) -> str:
    if not causes:
        return f"<p>No {name} run.</p>"
    rows = []
    for index, cause in enumerate(causes[:MOST_LISTED]):
        stations = ", ".join(f"{s} {n}" for s, n in cause.stations.items())
        key = f"{name.lower()}-{index}"
        rows.append(f"<tr>{figure_cell(f'{key}-count', cause.count)}"
                    f"{figure_cell(f'{key}-share', f'{cause.share * 100:.1f} %')}"
                    f"{figure_cell(f'{key}-cumulative', f'{cause.cumulative * 100:.1f} %')}"
                    f"<td>{cause.command}</td>{figure_cell(f'{key}-text', cause.cause or '(no text)', 'text')}"
                    f"{figure_cell(f'{key}-stations', stations, 'text')}</tr>")
    rest = len(causes) - MOST_LISTED
    tail = f"<p>and {rest} more causes: the summary with --long lists them.</p>" if rest > 0 else ""
    return ("<table><tr><th>runs</th><th>share</th><th>cumulative</th><th>command</th><th class=\"text\">cause"
            f"</th><th class=\"text\">stations</th></tr>{''.join(rows)}</table>{tail}")


def serial_section(fig: Figures, charts: drawing.Charts) -> str:
    parts = [drawing.serial_map(charts, found) for found in fig.serial_maps if found.drawn]
    clean = [found.key for found in fig.serial_maps if not found.drawn]
    if clean:
        listed = ", ".join(f"0x{cem:02x} 0x{pc:02x}" for cem, pc in clean)
        parts.append(f'<p data-figure="clean-keys">Not drawn, nothing to see (each number passed on one reader, '
                     f"no gap): CEM PC {listed}.</p>")
    rows = []
    for station, keys in fig.used.items():
        for (cem, pc), spans in keys.items():
            shown = cnt_spans(spans) if len(spans) <= MOST_SPANS else (
                f"{len(spans)} ranges, from 0x{spans[0][0]:04x} to 0x{spans[-1][1]:04x}")
            rows.append(f"<tr><td>{escape(station)}</td><td>0x{cem:02x}</td><td>0x{pc:02x}</td>"
                        f"{figure_cell(f'used-{station}-{cem:02x}{pc:02x}', shown, 'text')}</tr>")
    used = ("<table><tr><th>station</th><th>CEM</th><th>PC</th><th class=\"text\">CNT used</th></tr>"
            f"{''.join(rows)}</table>")
    side: list[str] = []
    if fig.pool:
        counter = fig.pool.counter
        if counter:
            cem, pc, next_cnt, last_cnt = counter
            side.append(f'<p data-figure="pool">Pool {escape(fig.pool.folder)}: CEM 0x{cem:02x} PC 0x{pc:02x}, '
                         f"NEXT 0x{next_cnt:04x}, LAST 0x{last_cnt:04x}; {len(fig.pool.blocks)} blocks in the "
                         f"ledger. {escape(runway_text(fig.runway))}.</p>")
        for note in fig.pool_notes:
            side.append(f'<p class="warn">{escape(note)}</p>')
    lost = [g for g in fig.gaps if g.kind in ("block", "serials", "pool")]
    items = [f'<li data-figure="gap-{g.kind}-{g.low:04x}-{g.high:04x}">{escape(gap_text(g))}</li>'
             for g in lost[:MOST_LISTED]]
    items += [f'<li data-figure="aside-{r.serial}">set aside (INTERRUPTED): {r.serial} ({escape(r.station)}, '
              f"{escape(r.path)} line {r.line})</li>" for r in fig.set_aside[:MOST_LISTED]]
    items += [f'<li data-figure="outside-{r.serial}">passed outside {escape(r.station)}\'s blocks: {r.serial} '
              f"({escape(r.path)} line {r.line})</li>" for r in fig.outside[:MOST_LISTED]]
    items.append(more(max(len(lost), len(fig.set_aside), len(fig.outside))))
    kept = [f'<li class="muted" data-figure="{g.kind}-{g.low:04x}-{g.high:04x}">{escape(gap_text(g))}</li>'
            for g in fig.gaps if g.kind in ("held", "unknown")][:MOST_LISTED]
    if fig.pool or any(items):
        side.append("<p><b>Gaps</b> (taken and not programmed, set aside):</p>")
        side.append(f"<ul>{''.join(items + kept)}</ul>" if any(items) or kept else "<p>none</p>")
    parts.append(f'<div class="side"><div>{used}</div><div>{"".join(side)}</div></div>')
    return "".join(parts)


def render(fig: Figures) -> str:
    charts = drawing.Charts()
    options = fig.options
    files = ", ".join(escape(record.path) for record in fig.records)
    dates = ""
    if options.date_from or options.date_to:
        dates = f" Dates {options.date_from or '...'} to {options.date_to or '...'}."
    title = f"{options.title}, written {options.written}"
    body = [f"<h1>{escape(title)}</h1>",
            f'<p class="muted">{len(fig.stations)} stations, {fig.runs} runs, {escape(fig.period)}.'
            f"{dates} Records: {files}.</p>",
            banner(fig), headline(fig), warnings(fig)]
    body.append("<section><h2>Readers per station (units: a reader is its serial on its station)</h2>"
                f'<div class="side"><div>{units_table(fig)}</div>'
                f"<div>{drawing.yields(charts, fig) if fig.stations else ''}</div></div>{day_table(fig)}</section>")
    body.append(f"<section><h2>Stations at work, {escape(fig.day or 'no day')}</h2>{work_table(fig)}</section>")
    body.append("<section><h2>Failures: causes, most frequent first</h2>"
                f"{pareto_table(fig.fail_causes, 'FAIL')}<p><b>STOPPED</b> (nothing was sent):</p>"
                f"{pareto_table(fig.stopped_causes, 'STOPPED')}<p><b>Runs per outcome</b>, every command:</p>"
                f"{outcome_table(fig)}</section>")
    body.append(f"<section><h2>Runs per {fig.bin_kind}, whole line</h2>")
    body.append(drawing.bins_line(charts, fig) if fig.bins else "<p>No run has a time in the tool's form.</p>")
    body.append("</section>")
    if fig.bins and fig.stations:
        body.append(f"<section><h2>Runs per {fig.bin_kind}, per station</h2>{drawing.bins_stations(charts, fig)}"
                    "</section>")
    body.append(f"<section><h2>Serials</h2>{serial_section(fig, charts)}</section>")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>{escape(title)}</title><style>{STYLE}</style></head>\n<body>\n"
            + "\n".join(part for part in body if part) + "\n</body></html>\n")


def outcome_table(fig: Figures) -> str:
    head = "<tr><th>station</th>" + "".join(f"<th>{o}</th>" for o in OUTCOMES) + "</tr>"
    rows = []
    for station in fig.stations + ["line"]:
        cells = "".join(figure_cell(f"{station}-{o}", n) for o, n in zip(OUTCOMES, fig.counts[station]))
        rows.append(f"<tr><td>{escape(station) if station != 'line' else '<b>line</b>'}</td>{cells}</tr>")
    return f"<table>{head}{''.join(rows)}</table>"

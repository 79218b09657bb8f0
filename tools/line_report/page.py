"""The report as one HTML page that stands alone: the charts inline as SVG,
the styles in the page, no script, nothing fetched. Every figure in a table
carries a data-figure name, so that a test can read it back."""
from html import escape

from . import charts as drawing
from .figures import free_in_pool
from .records import OUTCOMES
from .summary import cnt_spans, gap_text, period, rate_text

STYLE = """
@page { size: A4; margin: 12mm; }
body { font: 9pt/1.3 sans-serif; color: #212121; margin: 0 auto; max-width: 186mm; }
h1 { font-size: 14pt; margin: 0 0 2pt; }
h2 { font-size: 10.5pt; margin: 10pt 0 3pt; border-bottom: 1px solid #bdbdbd; }
p { margin: 2pt 0; }
section { break-inside: avoid; }
.alarm { background: #c62828; color: #fff; padding: 5pt 7pt; font-weight: bold; }
.alarm code { font-weight: normal; color: #fff; }
.alarm li { margin-top: 2pt; }
.clear { color: #1b5e20; border-left: 5pt solid #2e7d32; padding: 3pt 6pt; font-weight: bold; }
.warn { border-left: 5pt solid #ef8f00; padding: 3pt 6pt; }
ul { margin: 2pt 0; padding-left: 14pt; }
code { font: 7.5pt monospace; word-break: break-all; }
table { border-collapse: collapse; margin: 2pt 0; }
th, td { padding: 1pt 6pt; text-align: right; border-bottom: 1px solid #e0e0e0; vertical-align: top; }
th:first-child, td:first-child, td.text, th.text { text-align: left; }
.side { display: flex; gap: 8pt; align-items: flex-start; }
.side > :first-child { flex: 3; }
.side > :last-child { flex: 2; }
td[data-figure] { white-space: nowrap; }
td.text { white-space: normal; }
svg { max-width: 100%; height: auto; }
.muted { color: #616161; }
"""
# Lines named one by one on the page; the summary names them all.
MOST_LISTED = 10


def figure_cell(name, value, text=None):
    return f'<td data-figure="{escape(name)}">{escape(str(value if text is None else text))}</td>'


def banner(fig):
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


def more(count):
    if count <= MOST_LISTED:
        return ""
    return f"<li>and {count - MOST_LISTED} more: the text summary lists every one</li>"


def warnings(fig):
    out = []
    problems = [p for record in fig.records for p in record.problems]
    if fig.pool:
        problems += fig.pool.problems
    if problems:
        items = "".join(
            f"<li>{escape(p.path)}{'' if p.line == 0 else f' line {p.line}'}: {escape(p.why)}"
            + (f": <code>{escape(p.raw)}</code>" if p.raw else "") + "</li>" for p in problems[:MOST_LISTED])
        items += more(len(problems))
        out.append(f'<div class="warn" data-figure="unreadable-{len(problems)}"><b>Lines that cannot be read, '
                   f'not counted: {len(problems)}</b><ul>{items}</ul></div>')
    cuts = [cut for record in fig.records for cut in record.cut]
    if cuts:
        items = "".join(f"<li>{escape(c.path)} line {c.line}"
                        + (f", serial {c.serial} counted as given" if c.serial else "")
                        + f": <code>{escape(c.raw)}</code></li>" for c in cuts[:MOST_LISTED])
        items += more(len(cuts))
        out.append(f'<div class="warn" data-figure="cut-{len(cuts)}"><b>Lines cut short (a power cut), '
                   f'skipped: {len(cuts)}</b><ul>{items}</ul></div>')
    if fig.unplaced:
        files = ", ".join(sorted({escape(run.path) for run in fig.unplaced}))
        out.append(f'<p class="warn" data-figure="unplaced-{len(fig.unplaced)}">{len(fig.unplaced)} runs have their '
                   f'time in another form ({files}): counted, but in no hour or day.</p>')
    if fig.left_out:
        out.append(f'<p class="warn">{fig.left_out} runs have their time in another form and are left out of '
                   f'the dates chosen (they still count for the duplicates and the serials).</p>')
    return "".join(out)


def station_table(fig):
    head = "<tr><th>station</th>" + "".join(f"<th>{o}</th>" for o in OUTCOMES) + "<th>pass rate</th></tr>"
    rows = []
    for station in fig.stations + [None]:
        counter = fig.line_counts if station is None else fig.counts[station]
        name = station or "line"
        cells = "".join(figure_cell(f"{name}-{o}", counter[o]) for o in OUTCOMES)
        label = escape(name) if station else "<b>line</b>"
        rows.append(f"<tr><td>{label}</td>{cells}{figure_cell(f'{name}-rate', rate_text(counter))}</tr>")
    return f"<table>{head}{''.join(rows)}</table>"


def day_table(fig):
    head = "<tr><th>day</th>" + "".join(f"<th>{escape(s)}</th>" for s in fig.stations) + "</tr>"
    rows = []
    for day in fig.days:
        cells = "".join(figure_cell(f"day-{day}-{s}", rate_text(fig.day_counts[(day, s)]))
                        if (day, s) in fig.day_counts else "<td></td>" for s in fig.stations)
        rows.append(f"<tr><td>{escape(day)}</td>{cells}</tr>")
    return f"<table>{head}{''.join(rows)}</table>"


def count_bar(count, most, color):
    """A small inline bar beside a count."""
    width = round(60 * count / most)
    return (f'<svg width="62" height="8" role="img"><rect x="0" y="0" width="{width}" height="8" '
            f'fill="{color}"/></svg>')


def failure_table(fig):
    if not fig.failures:
        return "<p>No FAIL and no STOPPED run.</p>"
    most = fig.failures[0][2]
    rows = []
    for index, (outcome, text, count, where) in enumerate(fig.failures):
        stations = ", ".join(f"{escape(s)} {n}" for s, n in sorted(where.items()))
        rows.append(f"<tr>{figure_cell(f'failure-{index}-count', count)}"
                    f"<td>{count_bar(count, most, drawing.COLORS[outcome])}</td><td>{outcome}</td>"
                    f"<td class=\"text\" data-figure=\"failure-{index}-text\">{escape(text) or '(no text)'}</td>"
                    f"<td class=\"text\" data-figure=\"failure-{index}-stations\">{stations}</td></tr>")
    return ("<table><tr><th>runs</th><th></th><th>outcome</th><th class=\"text\">text</th>"
            f"<th class=\"text\">stations</th></tr>{''.join(rows)}</table>")


def serial_section(fig, charts):
    parts = [charts_for_serials(fig, charts)]
    rows = []
    for station in fig.stations:
        for (cem, pc), numbers in sorted(fig.used.get(station, {}).items()):
            rows.append(f"<tr><td>{escape(station)}</td><td>0x{cem:02x}</td><td>0x{pc:02x}</td>"
                        f"<td class=\"text\" data-figure=\"used-{escape(station)}-{cem:02x}{pc:02x}\">"
                        f"{cnt_spans(numbers)}</td></tr>")
    parts.append("<table><tr><th>station</th><th>CEM</th><th>PC</th><th class=\"text\">CNT used</th></tr>"
                 f"{''.join(rows)}</table>")
    if fig.pool:
        counter = fig.pool.counter
        if counter:
            cem, pc, next_cnt, last_cnt = counter
            parts.append(f'<p data-figure="pool">Pool {escape(fig.pool.folder)}: CEM 0x{cem:02x} PC 0x{pc:02x}, '
                         f"NEXT 0x{next_cnt:04x}, LAST 0x{last_cnt:04x}: {free_in_pool(fig.pool)} numbers free; "
                         f"{len(fig.pool.blocks)} blocks in the ledger.</p>")
        for note in fig.pool_notes:
            parts.append(f'<p class="warn">{escape(note)}</p>')
    gaps = [g for g in fig.gaps if g.kind != "held"]
    items = [f'<li data-figure="gap-{g.kind}-{g.low:04x}-{g.high:04x}">{escape(gap_text(g))}</li>' for g in gaps]
    items += [f'<li data-figure="aside-{r.serial}">set aside (INTERRUPTED): {r.serial} ({escape(r.station)}, '
              f"{escape(r.path)} line {r.line})</li>" for r in fig.set_aside]
    items += [f'<li data-figure="outside-{r.serial}">passed outside {escape(r.station)}\'s blocks: {r.serial} '
              f"({escape(r.path)} line {r.line})</li>" for r in fig.outside]
    held = [f'<li class="muted">{escape(gap_text(g))}</li>' for g in fig.gaps if g.kind == "held"]
    if fig.pool or items:
        parts.append("<p><b>Gaps</b> (taken and not programmed, set aside):</p>")
        parts.append(f"<ul>{''.join(items + held)}</ul>" if items or held else "<p>none</p>")
    return "".join(parts)


def charts_for_serials(fig, charts):
    return "".join(drawing.serial_map(charts, fig, key) for key in drawing.serial_keys(fig))


def render(fig, title="Line report"):
    charts = drawing.Charts()
    files = ", ".join(escape(record.path) for record in fig.records)
    dates = ""
    if fig.date_from or fig.date_to:
        dates = f" Dates {fig.date_from or '...'} to {fig.date_to or '...'}."
    body = [f"<h1>{escape(title)}</h1>",
            f'<p class="muted">{len(fig.stations)} stations, {len(fig.runs)} runs, {escape(period(fig))}.'
            f"{dates} Records: {files}.</p>",
            banner(fig), warnings(fig)]
    body.append(f"<section><h2>Runs per {fig.bin_kind}, whole line</h2>")
    body.append(drawing.hours_line(charts, fig) if fig.bins else "<p>No run has a time in the tool's form.</p>")
    body.append("</section>")
    if fig.bins:
        body.append(f"<section><h2>Runs per {fig.bin_kind}, per station</h2>{drawing.hours_stations(charts, fig)}"
                    "</section>")
    body.append("<section><h2>Pass rate (PASS over PASS and FAIL)</h2><div class=\"side\">"
                f"<div>{station_table(fig)}</div><div>{drawing.pass_rates(charts, fig)}</div></div>"
                f"<p><b>Per day</b></p>{day_table(fig)}</section>")
    body.append(f"<section><h2>Failures by text, most frequent first</h2>{failure_table(fig)}</section>")
    body.append(f"<section><h2>Serials</h2>{serial_section(fig, charts)}</section>")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>{escape(title)}</title><style>{STYLE}</style></head>\n<body>\n"
            + "\n".join(part for part in body if part) + "\n</body></html>\n")


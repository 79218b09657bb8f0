"""The report's charts, drawn with matplotlib as SVG text to put inline.
Glyphs are drawn as paths, so the page needs no font of the PC that opens
it. Each bar carries an id naming what it counts, so that a test can read
the figures back from the page."""
import io
import math
import re

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams.update({
    "svg.fonttype": "path",
    "svg.hashsalt": "line-report",
    "font.size": 7,
    "axes.spines.top": False,
    "axes.spines.right": False,
})
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)
from matplotlib.ticker import FuncFormatter, MaxNLocator  # noqa: E402

from .figures import pass_rate, serial_parts, spans  # noqa: E402
from .records import OUTCOMES  # noqa: E402

COLORS = {"PASS": "#2e7d32", "FAIL": "#c62828", "STOPPED": "#ef8f00", "INTERRUPTED": "#6a1b9a"}
SERIAL_COLORS = {"passed": "#2e7d32", "passed twice": "#000000", "set aside": "#6a1b9a", "gap": "#c62828", "held": "#90caf9",
                 "tried, no pass": "#ef8f00"}
WIDTH = 7.2
# Beyond this many spans a shape carries no id listing them.
MOST_NAMED_SPANS = 20


def name_id(text):
    return re.sub(r"[^A-Za-z0-9_]", "_", text)


class Charts:
    """Turns matplotlib figures into SVG fragments whose ids are unique in
    the page (several SVGs share one document)."""

    def __init__(self):
        self.count = 0

    def svg(self, figure):
        buffer = io.StringIO()
        figure.savefig(buffer, format="svg", bbox_inches="tight",
                       metadata={"Date": None, "Creator": None, "Format": None, "Type": None})
        plt.close(figure)
        text = buffer.getvalue()
        text = text[text.index("<svg"):]
        self.count += 1
        prefix = f"c{self.count}-"
        text = re.sub(r'id="([^"]+)"', lambda m: f'id="{prefix}{m.group(1)}"', text)
        text = re.sub(r'(href="#|url\(#)([^")]+)', lambda m: f"{m.group(1)}{prefix}{m.group(2)}", text)
        return text


def bin_label(fig, start):
    return f"{start:%Y-%m-%d}" if fig.bin_kind == "day" else f"{start:%m-%d %H:00}"


def stacked_hours(ax, fig, stations, gid, labels):
    positions = range(len(fig.bins))
    bottom = [0] * len(fig.bins)
    for outcome in OUTCOMES:
        heights = [sum(fig.bin_counts[s][i][outcome] for s in stations) for i in positions]
        bars = ax.bar(positions, heights, bottom=bottom, color=COLORS[outcome], width=0.8, label=outcome)
        for index, (bar, height) in enumerate(zip(bars, heights)):
            if height:
                bar.set_gid(f"{gid}-{fig.bins[index]:%Y%m%dT%H}-{outcome}-{height}")
        bottom = [b + h for b, h in zip(bottom, heights)]
    step = max(1, math.ceil(len(fig.bins) / labels))
    ax.set_xticks(list(positions)[::step])
    ax.set_xticklabels([bin_label(fig, start) for start in fig.bins[::step]])
    ax.yaxis.set_major_locator(MaxNLocator(integer=True))
    ax.set_xlim(-0.6, len(fig.bins) - 0.4)


def hours_line(charts, fig):
    figure, ax = plt.subplots(figsize=(WIDTH, 2.1))
    stacked_hours(ax, fig, fig.stations, "hours-line", 9)
    ax.set_ylabel(f"runs per {fig.bin_kind}")
    ax.legend(ncol=4, frameon=False, loc="upper left", bbox_to_anchor=(0, 1.18))
    return charts.svg(figure)


def hours_stations(charts, fig):
    count = len(fig.stations)
    columns = 1 if count == 1 else 2
    rows = math.ceil(count / columns)
    figure, axes = plt.subplots(rows, columns, figsize=(WIDTH, 0.2 + 1.15 * rows), sharex=True, sharey=True,
                                squeeze=False)
    for index, ax in enumerate(axes.flat):
        if index >= count:
            ax.set_visible(False)
            continue
        station = fig.stations[index]
        stacked_hours(ax, fig, [station], f"hours-{name_id(station)}", 9 // columns)
        ax.set_title(station, loc="left", fontsize=7, fontweight="bold", pad=2)
        ax.tick_params(labelbottom=index >= count - columns)
    figure.tight_layout(h_pad=0.4)
    return charts.svg(figure)


def pass_rates(charts, fig):
    stations = fig.stations
    figure, ax = plt.subplots(figsize=(3.4, 0.35 + 0.26 * len(stations)))
    for row, station in enumerate(stations):
        counter = fig.counts[station]
        rate = pass_rate(counter)
        if rate is None:
            ax.text(0.5, row, "no PASS or FAIL", va="center", fontsize=6)
            continue
        color = COLORS["PASS"] if rate >= 0.9 else COLORS["STOPPED"] if rate >= 0.7 else COLORS["FAIL"]
        bar = ax.barh(row, rate * 100, color=color, height=0.6)[0]
        tried = counter["PASS"] + counter["FAIL"]
        bar.set_gid(f"rate-{name_id(station)}-{counter['PASS']}-{tried}")
        ax.text(rate * 100 + 1, row, f"{rate * 100:.1f} %  ({counter['PASS']} of {tried})", va="center",
                fontsize=6)
    ax.set_yticks(range(len(stations)))
    ax.set_yticklabels(stations)
    ax.invert_yaxis()
    ax.set_xlim(0, 135)
    ax.set_xticks([0, 25, 50, 75, 100])
    ax.set_xlabel("pass rate, % (PASS over PASS and FAIL)")
    return charts.svg(figure)


def serial_rows(fig, key):
    """Per station (and the pool), the spans to draw: (what, low, high)."""
    rows = {}
    passed, aside = {}, {}
    for run in fig.all_runs:
        if run.command == "ISP" and run.serial and run.outcome in ("PASS", "INTERRUPTED"):
            cem, pc, cnt = serial_parts(run.serial)
            if (cem, pc) == key:
                (passed if run.outcome == "PASS" else aside).setdefault(run.station, set()).add(cnt)
    twice = set()
    for serial, _ in fig.duplicates:
        cem, pc, cnt = serial_parts(serial)
        if (cem, pc) == key:
            twice.add(cnt)
    for station in fig.stations:
        shapes = []
        used = fig.used.get(station, {}).get(key, set())
        tried = used - passed.get(station, set()) - aside.get(station, set())
        shapes += [("tried, no pass", low, high) for low, high in spans(tried)]
        mine = passed.get(station, set())
        shapes += [("passed", low, high) for low, high in spans(mine - twice)]
        shapes += [("passed twice", low, high) for low, high in spans(mine & twice)]
        shapes += [("set aside", low, high) for low, high in spans(aside.get(station, set()))]
        rows[station] = shapes
    for gap in fig.gaps:
        if (gap.cem, gap.pc) == key:
            rows.setdefault(gap.station or "pool", []).append(
                ("held" if gap.kind == "held" else "gap", gap.low, gap.high))
    blocks = {}
    if fig.pool:
        for block in fig.pool.blocks:
            if (block.cem, block.pc) == key:
                blocks.setdefault(block.station, []).append((block.first, block.last))
                rows.setdefault(block.station, [])
    return rows, blocks


def serial_map(charts, fig, key):
    rows, blocks = serial_rows(fig, key)
    names = [name for name in rows if rows[name] or name in blocks]
    figure, ax = plt.subplots(figsize=(WIDTH, 0.55 + 0.3 * len(names)))
    ends = []
    for row, name in enumerate(names):
        for low, high in blocks.get(name, []):
            ax.broken_barh([(low - 0.5, high - low + 1)], (row - 0.38, 0.76), facecolors="#eeeeee",
                           edgecolors="#757575", linewidth=0.6)
            ends += [low, high]
        # One shape per kind and row: a long record has thousands of spans.
        for what in SERIAL_COLORS:
            parts = [(low, high) for kind, low, high in rows[name] if kind == what]
            if not parts:
                continue
            shape = ax.broken_barh([(low - 0.5, high - low + 1) for low, high in parts], (row - 0.26, 0.52),
                                   facecolors=SERIAL_COLORS[what])
            if len(parts) <= MOST_NAMED_SPANS:
                shape.set_gid(f"serials-{name_id(name)}-{name_id(what)}-"
                              + "_".join(f"{low:04x}-{high:04x}" for low, high in parts))
            ends += [parts[0][0], max(high for _, high in parts)]
    if ends:
        margin = max(1, (max(ends) - min(ends)) // 40)
        ax.set_xlim(min(ends) - margin - 0.5, max(ends) + margin + 0.5)
    ax.set_yticks(range(len(names)))
    ax.set_yticklabels(names)
    ax.set_ylim(len(names) - 0.5, -0.5)
    ax.xaxis.set_major_locator(MaxNLocator(nbins=10, integer=True))
    ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _: f"0x{int(value):04x}"))
    ax.set_xlabel(f"CNT of CEM 0x{key[0]:02x} PC 0x{key[1]:02x}")
    handles = [matplotlib.patches.Patch(facecolor=c, label=w) for w, c in SERIAL_COLORS.items()]
    if blocks:
        handles.append(matplotlib.patches.Patch(facecolor="#eeeeee", edgecolor="#757575", label="ledger block"))
    # Above the axes, whatever the number of rows.
    ax.legend(handles=handles, ncol=len(handles), frameon=False, loc="lower left", bbox_to_anchor=(0, 1.0),
              fontsize=6)
    return charts.svg(figure)


def serial_keys(fig):
    keys = {key for kinds in fig.used.values() for key in kinds}
    keys |= {(gap.cem, gap.pc) for gap in fig.gaps}
    if fig.pool:
        keys |= {(block.cem, block.pc) for block in fig.pool.blocks}
    return sorted(keys)

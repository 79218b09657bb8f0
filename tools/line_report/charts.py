"""The report's charts, drawn with matplotlib as SVG text to put inline.
Glyphs are drawn as paths, so the page needs no font of the PC that opens
it. Each bar carries an id naming what it counts, so that a test can read
the figures back from the page.

The colours are safe for the common colour-vision deficiencies (the
Okabe-Ito set, a wine and a darker vermilion) and each means one thing on
the whole page; hatching and labels stand beside them."""
import io
import math
import re
from typing import Any

import matplotlib

matplotlib.use("Agg")
# Printed at the page's width, 8 pt stays 8 pt.
matplotlib.rcParams.update({
    "svg.fonttype": "path",
    "svg.hashsalt": "line-report",
    "font.size": 8,
    "axes.titlesize": 8,
    "axes.labelsize": 8,
    "xtick.labelsize": 8,
    "ytick.labelsize": 8,
    "legend.fontsize": 8,
    "axes.spines.top": False,
    "axes.spines.right": False,
    "hatch.linewidth": 0.6,
})
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)
from matplotlib.collections import PolyCollection  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
from matplotlib.ticker import FuncFormatter, MaxNLocator  # noqa: E402

from .figures import Figures, SerialMap, Spans  # noqa: E402
from .records import OUTCOMES  # noqa: E402

# Every pair stays apart (a colour difference of 24 or more in CIELAB) for
# normal sight and with deuteranopia or protanopia simulated.
BLUE, ORANGE, GREY, WINE, ALARM = "#0072B2", "#E69F00", "#BBBBBB", "#882255", "#B34700"
SKY, BLACK, NONE = "#56B4E9", "#000000", "none"
COLORS = {"PASS": BLUE, "FAIL": ORANGE, "STOPPED": GREY, "INTERRUPTED": WINE}
SERIAL_COLORS = {"passed": BLUE, "passed twice": ALARM, "set aside": WINE, "tried, no pass": ORANGE,
                 "gap": BLACK, "held": SKY, "unknown": NONE}
SERIAL_HATCHES = {"passed twice": "xxxx", "unknown": "////"}
BLOCK_FACE, BLOCK_EDGE = "#f2f2f2", "#757575"
WIDTH = 6.9
# Beyond this many bins the bars of an outcome are one shape, with no ids.
MOST_NAMED_BARS = 24
# Beyond this many spans a shape carries no id listing them.
MOST_NAMED_SPANS = 20
# Spans closer than the chart can show are drawn as one.
MOST_DRAWN_SPANS = 1500
TICK_STEPS = [1 << shift for shift in range(16)]


def name_id(text: str) -> str:
    return re.sub(r"[^A-Za-z0-9_]", "_", text)


class Charts:
    """Turns matplotlib figures into SVG fragments whose ids are unique in
    the page (several SVGs share one document)."""

    def __init__(self) -> None:
        self.count = 0

    def svg(self, figure: Any) -> str:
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


def round_ticks(low: int, high: int, most: int = 10) -> list[int]:
    """Ticks on round numbers of CNT (multiples of a power of two, round in
    hexadecimal) from low to high, at most `most` of them."""
    step = next((s for s in TICK_STEPS if (high - low) // s + 1 <= most), TICK_STEPS[-1])
    first = -(-low // step) * step
    return list(range(first, high + 1, step))


def drawn(spans: Spans, tolerance: float) -> Spans:
    """The spans to draw: those closer together than tolerance as one."""
    if len(spans) <= MOST_DRAWN_SPANS:
        return spans
    out = [spans[0]]
    for low, high in spans[1:]:
        if low - out[-1][1] <= tolerance:
            out[-1] = (out[-1][0], max(high, out[-1][1]))
        else:
            out.append((low, high))
    return out


def bin_label(fig: Figures, index: int) -> str:
    start = fig.bins[index]
    return f"{start:%m-%d %H:00}" if fig.bin_kind == "hour" else f"{start:%Y-%m-%d}"


def stacked_bins(ax: Any, fig: Figures, rows: list[int], gid: str, labels: int) -> None:
    """Stacked bars of each bin's outcomes: one bar each, named by its id,
    for a few bins; over many, one shape per outcome (quicker to draw)."""
    positions = list(range(len(fig.bins)))
    counts = fig.bin_counts[rows].sum(axis=0)
    bottom = [0] * len(positions)
    for column, outcome in enumerate(OUTCOMES):
        heights = counts[:, column].tolist()
        if not any(heights):
            continue
        if len(positions) <= MOST_NAMED_BARS:
            bars = ax.bar(positions, heights, bottom=bottom, color=COLORS[outcome], linewidth=0, width=0.8,
                          label=outcome)
            for index, (bar, height) in enumerate(zip(bars, heights)):
                if height:
                    bar.set_gid(f"{gid}-{fig.bins[index]:%Y%m%dT%H}-{outcome}-{height}")
        else:
            shapes = [[(x - 0.4, b), (x + 0.4, b), (x + 0.4, b + h), (x - 0.4, b + h)]
                      for x, b, h in zip(positions, bottom, heights) if h]
            ax.add_collection(PolyCollection(shapes, facecolors=COLORS[outcome], linewidths=0))
        bottom = [b + h for b, h in zip(bottom, heights)]
    step = max(1, math.ceil(len(positions) / labels))
    ax.set_xticks(positions[::step])
    ax.set_xticklabels([bin_label(fig, i) for i in positions[::step]])
    ax.yaxis.set_major_locator(MaxNLocator(integer=True, nbins=4))
    ax.set_xlim(-0.6, len(positions) - 0.4)
    ax.set_ylim(0, max(bottom + [1]) * 1.05)
    ax.set_ylabel("runs")


def legend_of_outcomes() -> list[Any]:
    return [Patch(facecolor=COLORS[o], label=o) for o in OUTCOMES]


def bins_line(charts: Charts, fig: Figures) -> str:
    figure, ax = plt.subplots(figsize=(WIDTH, 1.6))
    stacked_bins(ax, fig, list(range(len(fig.stations) + 1)), "hours-line", 7)
    ax.set_xlabel(fig.bin_kind)
    ax.legend(handles=legend_of_outcomes(), ncol=4, frameon=False, loc="lower left", bbox_to_anchor=(0, 1.0))
    return charts.svg(figure)


def bins_stations(charts: Charts, fig: Figures) -> str:
    count = len(fig.stations)
    columns = 1 if count == 1 else 2
    rows = math.ceil(count / columns)
    figure, axes = plt.subplots(rows, columns, figsize=(WIDTH, 0.35 + 0.72 * rows), sharex=True, sharey=True,
                                squeeze=False)
    for index, ax in enumerate(axes.flat):
        if index >= count:
            ax.set_visible(False)
            continue
        station = fig.stations[index]
        stacked_bins(ax, fig, [index], f"hours-{name_id(station)}", 6 // columns + 1)
        ax.set_title(station, loc="left", fontweight="bold", pad=2)
        ax.tick_params(labelbottom=index >= count - columns)
        if index >= count - columns:
            ax.set_xlabel(fig.bin_kind)
    figure.tight_layout(h_pad=0.3)
    return charts.svg(figure)


def yields(charts: Charts, fig: Figures) -> str:
    """First-pass yield as a bar, final yield as a frame around it."""
    stations = fig.stations
    figure, ax = plt.subplots(figsize=(3.3, 0.55 + 0.24 * len(stations)))
    for row, station in enumerate(stations):
        units = fig.units[station]
        first, final = units.first_pass_yield, units.final_yield
        if first is None or final is None:
            ax.text(1, row, "no reader ended", va="center")
            continue
        ax.barh(row, final * 100, color="white", edgecolor=BLUE, linewidth=0.8, height=0.62)
        bar = ax.barh(row, first * 100, color=BLUE, height=0.62)[0]
        bar.set_gid(f"yield-{name_id(station)}-{units.first_pass}-{units.ended}")
        ax.text(101, row, f"{first * 100:.0f} / {final * 100:.0f} %", va="center")
    ax.set_yticks(range(len(stations)))
    ax.set_yticklabels(stations)
    ax.set_ylabel("station")
    ax.invert_yaxis()
    ax.set_xlim(0, 130)
    ax.set_xticks([0, 25, 50, 75, 100])
    ax.set_xlabel("yield, %: first pass (bar) / final (frame)")
    return charts.svg(figure)


def serial_map(charts: Charts, found: SerialMap) -> str:
    names = list(found.rows)
    figure, ax = plt.subplots(figsize=(WIDTH, 0.7 + 0.19 * len(names)))
    ends: list[int] = []
    for spans in found.blocks.values():
        ends += [low for low, _ in spans] + [high for _, high in spans]
    for spans_by_kind in found.rows.values():
        for spans in spans_by_kind.values():
            if spans:
                ends += [spans[0][0], max(high for _, high in spans)]
    low, high = (min(ends), max(ends)) if ends else (0, 1)
    tolerance = (high - low) / MOST_DRAWN_SPANS
    for row, name in enumerate(names):
        blocks = drawn(found.blocks.get(name, []), tolerance)
        if blocks:
            ax.broken_barh([(a - 0.5, b - a + 1) for a, b in blocks], (row - 0.4, 0.8), facecolors=BLOCK_FACE,
                           edgecolors=BLOCK_EDGE, linewidth=0.5)
        # One shape per kind and row: a long record has thousands of spans.
        for what, color in SERIAL_COLORS.items():
            parts = found.rows[name].get(what, [])
            if not parts:
                continue
            shape = ax.broken_barh([(a - 0.5, b - a + 1) for a, b in drawn(parts, tolerance)], (row - 0.27, 0.54),
                                   facecolors=color, hatch=SERIAL_HATCHES.get(what, ""),
                                   edgecolors={"passed twice": "white", "unknown": BLACK}.get(what, "none"),
                                   linewidth=0)
            if len(parts) <= MOST_NAMED_SPANS:
                shape.set_gid(f"serials-{name_id(name)}-{name_id(what)}-"
                              + "_".join(f"{a:04x}-{b:04x}" for a, b in parts))
    margin = max(1, (high - low) // 40)
    ax.set_xlim(low - margin - 0.5, high + margin + 0.5)
    ax.set_xticks(round_ticks(low - margin, high + margin))
    ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _: f"{int(value):x}"))
    ax.set_yticks(range(len(names)))
    ax.set_yticklabels(names)
    ax.set_ylim(len(names) - 0.5, -0.5)
    ax.set_ylabel("station")
    cem, pc = found.key
    ax.set_xlabel(f"CNT (hexadecimal) of CEM 0x{cem:02x} PC 0x{pc:02x}")
    kinds = {kind for spans in found.rows.values() for kind, parts in spans.items() if parts}
    handles = [Patch(facecolor=c, hatch=SERIAL_HATCHES.get(w, ""), edgecolor=BLACK if c == NONE else "white", label=w)
               for w, c in SERIAL_COLORS.items() if w in kinds]
    if found.blocks:
        handles.append(Patch(facecolor=BLOCK_FACE, edgecolor=BLOCK_EDGE, label="ledger block"))
    # Above the axes, whatever the number of rows.
    ax.legend(handles=handles, ncol=min(len(handles), 4), frameon=False, loc="lower left",
              bbox_to_anchor=(0, 1.0))
    return charts.svg(figure)

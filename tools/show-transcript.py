#!/usr/bin/env python3
"""Prints a headless transcript as the operator would have read it, in
order: each script action, each message box, the main dialog's text area
and device name line each time they change, and the status dialog's
progress as a bar."""
import json
import sys

MAIN_DIALOG = 102
CONTROLS = {1021: "text area", 1024: "device name"}
BAR_WIDTH = 30


def progress_bar(low, high, position):
    span = max(high - low, 1)
    filled = min(max(position - low, 0), span) * BAR_WIDTH // span
    return "[" + "#" * filled + "." * (BAR_WIDTH - filled) + f"] {position - low}/{span}"


def show(path):
    for line in open(path, encoding="utf-8"):
        event = json.loads(line)
        kind = event["event"]
        if kind == "start":
            print(f"--- updater {event['build']}")
        elif kind == "action":
            print(f">>> line {event['line']}: {event['text']}")
        elif kind == "msgbox":
            print(f"--- message box [{event['caption']}] ({event['icon']})")
            print(event["text"])
        elif kind == "text" and event["dialog"] == MAIN_DIALOG and event["control"] in CONTROLS:
            print(f"--- {CONTROLS[event['control']]}")
            print(event["text"])
        elif kind == "progress":
            print("--- progress " + progress_bar(event["low"], event["high"], event["position"]))
        elif kind == "stdout":
            print(f"--- standard output: {event['text']!r}")


if __name__ == "__main__":
    show(sys.argv[1])

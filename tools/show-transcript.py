#!/usr/bin/env python3
"""Prints a headless transcript as the operator would have read it: each
message box, and the main dialog's text area and device name line each time
they change."""
import json
import sys

CONTROLS = {1021: "text area", 1024: "device name"}

for line in open(sys.argv[1], encoding="utf-8"):
    event = json.loads(line)
    kind = event["event"]
    if kind == "msgbox":
        print(f"--- message box [{event['caption']}] ({event['icon']})")
        print(event["text"])
    elif kind == "text" and event["dialog"] == 102 and event["control"] in CONTROLS:
        print(f"--- {CONTROLS[event['control']]}")
        print(event["text"])
    elif kind == "stdout":
        print(f"--- standard output: {event['text']!r}")

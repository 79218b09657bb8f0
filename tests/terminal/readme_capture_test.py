#!/usr/bin/env python3
"""The README's screen capture is the 80 by 24 screen that tool_small_tmux.sh
expects after an update, with an example build in place of @BUILD@:

    readme_capture_test.py README EXPECTED_SCREEN

Fails when the README's copy differs from it, or is not 80 by 24.
"""
import re
import sys

INTRO = "The tool on an 80 by 24 terminal after an update"


def main(readme, expected):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    at = text.find(INTRO)
    block = re.compile(r"```\n(.*?)```\n", re.S).search(text, at) if at >= 0 else None
    if block is None:
        print(f"readme_capture_test: {readme} has no capture after \"{INTRO}\"")
        return 1
    shown = block.group(1)
    build = re.search(r"\| updater (\S+)$", shown, re.M)
    with open(expected, encoding="utf-8") as f:
        want = f.read().replace("@BUILD@", build.group(1) if build else "@BUILD@")
    lines = shown.splitlines()
    failures = []
    if shown != want:
        failures.append(f"the capture is not {expected}")
    if len(lines) != 24 or max(len(line) for line in lines) > 80:
        failures.append(f"the capture is {max(len(line) for line in lines)} by {len(lines)}, not 80 by 24")
    for failure in failures:
        print("readme_capture_test:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

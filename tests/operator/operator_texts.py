#!/usr/bin/env python3
"""Every text the operator can see, collected from the system's sources, and
the guide's entries that explain them.

    operator_texts.py SOURCE_DIR            lists the texts the guide lacks
    operator_texts.py SOURCE_DIR --all      lists every text collected

A text is a string literal of the system's sources (every folder the system
is built from, and the Windows program's entry point) that either stands in the call of a box
or a failure (ShowRefusal, ShowFailure, ShowNotice, ShowDialogError,
StepResult::Failure, any function whose name ends in Failure) or reads as a
failure wherever it stands: a log line, a status line, a text constant.
Texts that are built from pieces give one piece each: the guide quotes the
whole text, with "..." where a name or a number goes, so every piece is in
the quote.

The guide's entries stand in its sections whose heading ends "WHAT TO DO":
an entry is one or more quoted texts at the start of a line, followed by its
explanation, indented. A piece counts as explained when it is inside a quote
of an entry whose explanation says at least what it means and what to do
(two sentences).
"""
import os
import re
import sys

# The system's folders and the Windows program's own (its box at start).
SYSTEM_FOLDERS = ["app", "config", "devicelink", "discovery", "production", "update", "tools/updater-win"]

# The calls whose literals are what the operator reads in a box or a log.
CALL = re.compile(r"\b(Show(?:Refusal|Failure|Notice|DialogError)|\w*Failure)\s*\(")
# A literal that reads as a failure wherever it stands.
FAILURE_WORDS = re.compile(
    r"error|fail|can'?t|cannot|can not|not correct|not ready|not support|must run|warning|unknow|"
    r"too large|out of rom|ISP_E\d|retry|program terminate|cut off|\bnot?\b|without",
    re.IGNORECASE)
# Texts that read like failures and are none, each with where it is explained.
NOT_FAILURES = {
    # The update data report's mark of a key DEVICE.TXT leaves out (the
    # guide's words on that box).
    "No Active",
    "DEV_Setting : No Active",
    # The same report's Windows line on a Windows the program refuses before
    # it shows the report.
    "OS : Unknown",
    # The production record's outcome (docs/record.md), not a text on screen.
    "FAIL",
}
# Pieces too short to say anything on their own once their blanks and
# punctuation are taken off ("] ", ", ").
MEANINGFUL = re.compile(r"[A-Za-z0-9]{2}")


def literals(code):
    """(offset, text) of each string literal, adjacent ones joined, comments skipped."""
    found = []
    i = 0
    n = len(code)
    last_end = -1
    while i < n:
        c = code[i]
        if code.startswith("//", i):
            i = code.find("\n", i)
            i = n if i < 0 else i
        elif code.startswith("/*", i):
            i = code.find("*/", i + 2)
            i = n if i < 0 else i + 2
        elif c == "'":
            # A character literal ('"' among them).
            j = i + 1
            while j < n and code[j] != "'":
                j += 2 if code[j] == "\\" else 1
            i = j + 1
        elif c == '"' and (i == 0 or not (code[i - 1].isalnum() or code[i - 1] == "_")):
            j = i + 1
            text = []
            while j < n and code[j] != '"':
                if code[j] == "\\" and j + 1 < n:
                    escape = code[j + 1]
                    text.append({"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'"}.get(escape, ""))
                    j += 2
                    if escape == "x":
                        while j < n and code[j] in "0123456789abcdefABCDEF":
                            j += 1
                else:
                    text.append(code[j])
                    j += 1
            text = "".join(text)
            # "a" "b" is one literal.
            if found and code[last_end:i].strip() == "":
                found[-1] = (found[-1][0], found[-1][1] + text)
            else:
                found.append((i, text))
            i = j + 1
            last_end = i
        else:
            i += 1
    return found


def call_spans(code):
    """(start, end) of the argument lists of the box and failure calls."""
    spans = []
    for match in CALL.finditer(code):
        if re.match(r"\s*(const\s+)?(std::)?\w+[\s&*]", code[match.end():]) and "Failure" in match.group(1):
            # A declaration or definition ("StepResult Failure(std::string text)"), not a call.
            continue
        depth = 1
        j = match.end()
        while j < len(code) and depth:
            if code[j] == "(":
                depth += 1
            elif code[j] == ")":
                depth -= 1
            elif code[j] == '"':
                j += 1
                while j < len(code) and code[j] != '"':
                    j += 2 if code[j] == "\\" else 1
            j += 1
        spans.append((match.end(), j))
    return spans


def normal(text):
    return " ".join(text.split())


def collect(source):
    """{piece: [where, ...]} of every operator text piece in the sources."""
    pieces = {}
    for folder in SYSTEM_FOLDERS:
        top = os.path.join(source, folder)
        if not os.path.isdir(top):
            continue
        for name in sorted(os.listdir(top)):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(top, name)
            with open(path, encoding="latin-1") as f:
                code = f.read()
            spans = call_spans(code)
            for at, text in literals(code):
                in_call = any(start <= at < end for start, end in spans)
                if not (in_call or FAILURE_WORDS.search(text)):
                    continue
                piece = normal(text).strip(" ,.:;")
                if not MEANINGFUL.search(piece) or piece in NOT_FAILURES:
                    continue
                line = code.count("\n", 0, at) + 1
                pieces.setdefault(piece, []).append(f"{folder}/{name}:{line}")
    return pieces


def guide_entries(guide):
    """[(quotes, explanation)] of the guide's sections that end "WHAT TO DO"."""
    entries = []
    lines = guide.split("\n")
    in_section = False
    i = 0
    while i < len(lines):
        line = lines[i]
        if i + 1 < len(lines) and re.fullmatch(r"-{3,}", lines[i + 1]) and line.strip():
            in_section = line.rstrip().endswith("WHAT TO DO")
            i += 2
            continue
        if not (in_section and line.startswith('"')):
            i += 1
            continue
        quotes = []
        # The quotes at the starts of lines, each to its closing quote,
        # perhaps lines further on.
        while i < len(lines) and lines[i].startswith('"'):
            text = "\n".join(lines[i:])[1:]
            end = text.find('"')
            if end < 0:
                break
            quotes.append(normal(text[:end]))
            i += text[:end].count("\n") + 1
        explanation = []
        while i < len(lines) and lines[i].startswith("    "):
            explanation.append(lines[i].strip())
            i += 1
        entries.append((quotes, normal(" ".join(explanation))))
    return entries


def explained(explanation):
    # What it means and what to do: two sentences at the least.
    return len(re.findall(r"[A-Za-z0-9)\]\"][.!]( |$)", explanation)) >= 2


def missing(source, guide_path):
    with open(guide_path, encoding="latin-1") as f:
        entries = guide_entries(f.read())
    quotes = [q for qs, why in entries if explained(why) for q in qs]
    return {piece: where for piece, where in collect(source).items() if not any(piece in q for q in quotes)}


def main(argv):
    source = argv[1]
    if len(argv) > 2 and argv[2] == "--all":
        for piece, where in sorted(collect(source).items()):
            print(f"{where[0]}: \"{piece}\"")
        return 0
    lacking = missing(source, os.path.join(source, "docs", "OPERATOR.TXT"))
    for piece, where in sorted(lacking.items(), key=lambda kv: kv[1][0]):
        print(f"OPERATOR.TXT does not explain \"{piece}\" ({', '.join(where)})")
    return 1 if lacking else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""OPERATOR.TXT explains every text the operator can see.

    operator_texts_test.py SOURCE_DIR

The guide of the sources explains every text collected from them; the
collector reaches the texts of each kind (a box, a step's failure, a text
constant, a log line, a text built from pieces) in a folder it has never
seen; and a guide that lacks an entry, or explains it in one sentence only,
is reported for exactly the texts of that entry.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import operator_texts  # noqa: E402

NEW_GUARD = r'''
constexpr const char* kJammed = "Error!!! The press is jammed, program terminate";
// "Error!!! a comment is no text"
StepResult Pressed(const std::string& press) {
  if (press.empty()) return StepResult::Failure("Error!!! Press [" + press + "] is not ready, program terminate");
  ShowNotice("Lift the lid\nand wait");
  AppendLogLine("Warning! The lid was open");
  return StepResult::Done();
}
const char* kLabel = "Press status : ";
'''

GUIDE = '''NOTES
-----
"Error!!! The press is jammed, program terminate" is quoted outside the entries.

THE PRESS'S BOXES AND WHAT TO DO
--------------------------------
"Error!!! The press is jammed, program terminate"
    The press stopped. Clear it and press the button again.
"Error!!! Press [...] is not ready, program terminate"
    The press named is off. Switch it on and press the button again.
"Lift the lid
and wait"
    The press needs its lid lifted. Lift it, then press OK.
"Warning! The lid was open"
    The lid was open during the run.
'''


def main(source):
    failures = []
    lacking = operator_texts.missing(source, os.path.join(source, "docs", "OPERATOR.TXT"))
    for piece, where in sorted(lacking.items()):
        failures.append(f"OPERATOR.TXT does not explain \"{piece}\" ({', '.join(where)})")

    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "production"))
        os.makedirs(os.path.join(tmp, "docs"))
        with open(os.path.join(tmp, "production", "press_guard.cpp"), "w") as f:
            f.write(NEW_GUARD)
        collected = sorted(operator_texts.collect(tmp))
        want = sorted(["Error!!! The press is jammed, program terminate", "Error!!! Press [",
                       "] is not ready, program terminate", "Lift the lid and wait", "Warning! The lid was open"])
        if collected != want:
            failures.append(f"collected from a new folder {collected}, not {want}")
        guide = os.path.join(tmp, "docs", "OPERATOR.TXT")
        with open(guide, "w") as f:
            f.write(GUIDE)
        # The log line's entry says what it means but not what to do.
        got = sorted(operator_texts.missing(tmp, guide))
        if got != ["Warning! The lid was open"]:
            failures.append(f"an entry of one sentence: reported {got}")
        with open(guide, "w") as f:
            f.write(GUIDE.replace('"Error!!! Press [...] is not ready, program terminate"\n', ""))
        got = sorted(operator_texts.missing(tmp, guide))
        if got != ["Error!!! Press [", "Warning! The lid was open", "] is not ready, program terminate"]:
            failures.append(f"a guide without an entry: reported {got}")

    for failure in failures:
        print("operator_texts_test:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

#!/bin/bash
# The whole tool on an 80 by 24 terminal with a slow reader, in real time:
# the view opens on the focused Close button and scrolls with Page Up, the
# wheel and the focus; F5 shows on the status bar; while the image travels the
# bar counts the seconds the request waits, and a second press of WIN9xISP
# given meanwhile is dropped; the bar then holds the result with its serial
# and the next serial, and SERIAL.TXT has moved on by exactly one.
# Usage: tool_small_tmux.sh PATH_TO_updater-sim BUILT_SAMPLES_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tmux_driver.sh"
source "$here/tool_helpers.sh"
sim=$1
TUI_BUILD=$("$sim" --version | cut -d' ' -f2)
built_samples=$2

# 8,192 bytes a second: each pass of the 16 KiB image takes two seconds.
tool_workdir "$built_samples" <<'WORLD'
{
  "windows": "xp",
  "date": "2024-11-23",
  "real_time": true,
  "readers": [
    {
      "slots": 3,
      "letters": ["E:", "F:", "G:"],
      "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
      "usb": {"manufacturer": "Generic", "product": "Card Reader", "serial": "000000000001",
              "vid": "0x1234", "pid": "0x5678"},
      "hw_revision": "68 11 41",
      "descriptor_base": "0x0200",
      "device_time": {"bytes_per_second": 8192}
    }
  ]
}
WORLD

machine_line="Simulated Windows XP | reader 1: E: F: G: | updater $TUI_BUILD"
caption="┌─ [ Tavrel ] USB Device upgrade F/W  AP  Version 4.2 ──────────────────────┐"
bottom_row="│┌─Static──────────────────────────────────────────────────┐                │"

tui_start 80 24 "$sim" --world "$dir/world.json" --workdir "$dir"
tui_wait_for "User ISP Update Data Dialog"
tui_keys Enter
tui_wait_gone "User ISP Update Data Dialog"

# The view opens where the focus is: Close, at the foot of the dialog.
tui_wait_for "[ Close ]"
tui_expect_screen "$here/expected/tool_80x24_close.txt"
[ "$(focused)" = "[ Close ]" ] || tui_fail "the focus starts on '$(focused)', not on Close"

# Page Up shows the top, the wheel scrolls by three rows; Tab back round to
# Close scrolls down to it again.
tui_keys PPage
tui_wait_for "$caption"
tui_wheel 40 0 down
tui_wait_gone "$caption"
top=$(tui_screen | head -n 1)
[ "$top" = " │                                                      └───────────────────┘│" ] ||
  tui_fail "after a turn of the wheel the top row reads '$top'"
tui_wheel 40 0 up
tui_wait_for "$caption"
tui_expect_line "next serial 018B37020010"
tui_expect_line "$machine_line"
tab_to "[ ] ISP_Ena"
tui_keys Space
tui_wait_for "[x] ISP_Ena"
tab_to "[ Close ]"
tui_wait_for "$bottom_row"
tui_wait_gone "$caption"

# F5 shows on the bar until the next command.
tui_keys F5
tui_wait_for "readers re-plugged | next serial 018B37020010"

# WIN9xISP; while the image travels the bar counts the wait, and the
# operator presses WIN9xISP again with the mouse and the keyboard.
tab_to "[ WIN9xISP ]"
button=$(tui_locate "[ WIN9xISP ]")
tui_keys Enter
tui_wait_for "waiting for the reader: 1 s | next serial 018B37020010" 15
tui_expect_line "waiting for the reader: 1 s | next serial 018B37020010"
# shellcheck disable=SC2086
tui_click $button
tui_keys Enter Space
tui_wait_for "ISP PASS 018B37020010 | next serial 018B37020011" 20
tui_expect_line "ISP PASS 018B37020010 | next serial 018B37020011"
tui_keys PPage PPage
tui_wait_for "$caption"
tui_expect_screen "$here/expected/tool_80x24_after_isp.txt"

# F10 ends the tool, after any command that a press given during the run
# would have started: one run, one serial.
tui_keys F10
tui_wait_for "[exit 0]" 20
serial=$(cat "$dir/SERIAL.TXT")
[ "$serial" = "0x1 0x2 0x11 " ] || tui_fail "SERIAL.TXT reads '$serial', not '0x1 0x2 0x11 '"
echo "terminal front end of the tool on 80 by 24: all checks passed"

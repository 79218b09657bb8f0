#!/bin/bash
# The terminal front end in tmux, played against the demo program: the box
# before the main window, the main dialog's picture, Tab order, ticking,
# scrolling texts, the status dialog over the main one with its bar, mouse
# clicks, a combo box's list, the host's keys and status bar, a narrower
# terminal, one too small and back, Escape. Usage: demo_tmux.sh PATH_TO_terminal_demo
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tmux_driver.sh"
demo=$1

# A row of the main dialog through the report area: its text in the 57
# columns inside the frame, then what lies right of the frame.
report_row() { printf '││%-57s%s' "$1" "$2"; }

tui_start 100 40 "$demo"

# The report box comes before the main window; its 8-bit text shows in Latin-1.
tui_wait_for "Demo Report"
tui_expect_line "╔═ Demo Report ══════╗"
tui_expect_line "║  The demo starts.  ║"
tui_expect_line "║  Café crème        ║"
tui_expect_line "╚════════════════════╝"
tui_keys Enter
tui_wait_for "Version 4.2"
tui_expect_screen "$here/expected/main_dialog.txt"

# Close has the focus; Tab goes to the edit box and the report, which do not
# fit and so can be scrolled. End shows the report's last lines.
tui_keys Tab Tab End
tui_wait_for "Report line 24"
tui_expect_line "$(report_row "Report line 24" "│                │")"
tui_expect_line "$(report_row "Report line 5" "││[ ] ISP_Ena   ││")"
tui_expect_line "│┌────────────────────────────────────────────────────────↑┐┌─Manufacture──┐│"

# On past WIN9xISP, the driver list and SelfDriverSel (the hidden check
# boxes between them are skipped) to ISP_Ena; Space ticks it.
tui_keys Tab Tab Tab Tab Space
tui_wait_for "[x] ISP_Ena"
tui_expect_line "$(report_row "ISP_Ena ticked" "││[x] ISP_Ena   ││")"

# Back to WIN9xISP; Enter runs the sequence. Its box comes up over the
# status dialog, whose bar stands at 5 of 15.
tui_keys BTab BTab BTab Enter
tui_wait_for "Stage one done"
tui_expect_screen "$here/expected/status_dialog.txt"
tui_keys Space
tui_wait_gone "PROCESS STATUS DIALOG"
tui_expect_line "$(report_row "Sequence finished" "││              ││")"

# The mouse: GetInfo's box, dismissed with a click on OK.
tui_click_text "[ GetInfo ]"
tui_wait_for "GetInfo pressed"
tui_expect_text "║  [!] GetInfo pressed  ║"
tui_click_text "[ OK ]"
tui_wait_gone "GetInfo pressed"
tui_expect_line "$(report_row "GetInfo ran" "││[x] ISP_Ena   ││")"

# The device list: a click opens it, Escape closes it and leaves the dialog
# running; the arrows and Enter choose another row.
tui_click_text "[1        ↓]"
tui_wait_for "│1         │"
tui_expect_line "│              ┌──────────┐                            └───────────────────┘│"
tui_expect_line "│Device Name : │1         │EADER[E:] [F:] [G:] and >   [QNDKPDRV.PDR      ↓]│"
tui_expect_line "│              │2         │                                                 │"
tui_keys Escape
tui_wait_gone "│2         │"
tui_keys Enter Down Enter
tui_wait_for "Device 2 selected"
tui_expect_line "│Device Sel  : [2        ↓]                            │   Driver Select   ││"

# The edit box scrolls sideways once it has the focus.
tui_click_text "[DEMO CARD"
tui_keys End
tui_wait_for "too long to fit]"
tui_expect_line "│Device Name : <F:] [G:] and a tail too long to fit]   [QNDKPDRV.PDR      ↓]│"

# The host's key and status bar.
tui_keys F5
tui_wait_for "re-plugged 1 times"
tui_expect_line "Demo machine   re-plugged 1 times   F5 re-plug   F10/q quit"
tui_expect_line "$(report_row "Readers re-plugged" "││[x] ISP_Ena   ││")"

# A narrower terminal shows the dialogs through a view that keeps the
# focused edit box in sight; one too small for any control gets a notice;
# large enough again, the picture returns.
tui_resize 70 30
tui_wait_gone "Driver Select"
tui_expect_line "│Device Name : <F:] [G:] and a tail too long to fit]   [QNDKPDRV.PDR"
tui_expect_line "Demo machine   re-plugged 1 times   F5 re-plug   F10/q quit"
tui_resize 19 12
tui_wait_for "too small"
tui_expect_screen "$here/expected/too_small.txt"
tui_resize 100 40
tui_wait_for "Version 4.2"
tui_expect_line "$(report_row "Readers re-plugged" "││[x] ISP_Ena   ││")"

# Escape ends the dialog as cancelled; the line the program wrote meanwhile
# shows once the terminal is back.
tui_keys Escape
tui_wait_for "[exit 0]"
tui_expect_line "demo ended with 2"
echo "terminal demo: all checks passed"

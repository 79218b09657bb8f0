#!/bin/bash
# The whole tool in the terminal front end, played in tmux as an operator on
# the production line would: the start-up report box, the device report of
# the factory-fresh reader, ticking ISP_Ena, WIN9xISP with its success lines
# and counters, a re-plug, GetInfo with the new serial, and F10 to quit.
# Usage: tool_tmux.sh PATH_TO_updater-sim BUILT_SAMPLES_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tmux_driver.sh"
source "$here/tool_helpers.sh"
sim=$1
TUI_BUILD=$("$sim" --version | cut -d' ' -f2)
built_samples=$2

# A fresh working directory on a fixed date without real-time delays, so
# the serial and the screens never change.
tool_workdir "$built_samples" <<'WORLD'
{
  "windows": "xp",
  "date": "2024-11-23",
  "real_time": false,
  "readers": [
    {
      "slots": 3,
      "letters": ["E:", "F:", "G:"],
      "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
      "usb": {"manufacturer": "Generic", "product": "Card Reader", "serial": "000000000001",
              "vid": "0x1234", "pid": "0x5678"},
      "hw_revision": "68 11 41",
      "descriptor_base": "0x0200",
      "device_time": {"usb": "full", "command_latency_us": 2000}
    }
  ]
}
WORLD

tui_start 100 40 "$sim" --world "$dir/world.json" --workdir "$dir"

# The start-up report box: the update data the tool read, over nothing yet.
tui_wait_for "User ISP Update Data Dialog"
tui_expect_screen "$here/expected/tool_startup_report.txt"
tui_expect_line "╔═ User ISP Update Data Dialog ═══════════════════════════════╗"
tui_keys Enter
tui_wait_gone "User ISP Update Data Dialog"

# The main dialog with the device report of the reader as it comes.
tui_wait_for "The Device Select Now is : 1 with 3 slot."
tui_expect_screen "$here/expected/tool_main_dialog.txt"
tui_expect_line "$(report_row " Str Serial Number    :0 0 0 0 0 0 0 0 0 0 0 1 " "││              ││")"
[ "$(focused)" = "[ Close ]" ] || tui_fail "the focus starts on '$(focused)', not on Close"

# ISP_Ena with the keyboard, WIN9xISP with the mouse.
tab_to "[ ] ISP_Ena"
tui_keys Space
tui_wait_for "[x] ISP_Ena"
tui_click_text "[ WIN9xISP ]"
tui_wait_for "Total   Number Of ISP: 1" 15
tui_expect_screen "$here/expected/tool_after_isp.txt"
tui_expect_line "$(report_row "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]" "││              ││")"
tui_expect_line "$(report_row "Success Number Of ISP: 1" "││              ││")"
tui_expect_line "$(report_row "Error   Number Of ISP: 0" "││              ││")"
tui_expect_line "$(report_row "Total   Number Of ISP: 1" "││[ WIN9xVER ]  ││")"

# Re-plugged, the reader answers with the identity and serial just written.
tui_keys F5
tui_click_text "[ GetInfo ]"
tui_wait_for "0 1 8 B 3 7 0 2 0 0 1 0" 15
tui_expect_screen "$here/expected/tool_after_getinfo.txt"
tui_expect_line "$(report_row " Str Serial Number    :0 1 8 B 3 7 0 2 0 0 1 0 " "││              ││")"

# F10 ends the tool; the counter moved on by one.
tui_keys F10
tui_wait_for "[exit 0]"
tui_expect_line "[exit 0]"
serial=$(cat "$dir/SERIAL.TXT")
[ "$serial" = "0x1 0x2 0x11 " ] || tui_fail "SERIAL.TXT reads '$serial', not '0x1 0x2 0x11 '"
echo "terminal front end of the tool: all checks passed"

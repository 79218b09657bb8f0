#!/bin/bash
# Ctrl-C and a closed terminal window while an update runs in the terminal
# front end: the update finishes (the counter and the record are right), the
# status bar says the tool will quit when it ends, then the tool ends; Ctrl-C
# outside a command ends it at once, as always.
# Usage: tool_signals_tmux.sh PATH_TO_updater-sim BUILT_SAMPLES_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tmux_driver.sh"
source "$here/tool_helpers.sh"
sim=$1
TUI_BUILD=$("$sim" --version | cut -d' ' -f2)
built_samples=$2

# A reader slow enough (each image transfer takes about a second) that the
# signal lands inside the update.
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
      "device_time": {"bytes_per_second": 16000, "command_latency_us": 2000}
    }
  ]
}
WORLD

pass_line() {
  tail -n 1 "$dir/HISTORY.CSV" | cut -d, -f2,6,11
}

# Starts the tool in a fresh tmux session and begins an update; the tool's
# process id is in $dir/pid.
start_update() {
  tui_start 100 40 sh -c 'echo $$ >"$1/pid"; exec "$2" --world "$1/world.json" --workdir "$1"' sh "$dir" "$sim"
  tui_wait_for "User ISP Update Data Dialog" 20
  tui_keys Enter
  tui_wait_gone "User ISP Update Data Dialog"
  tui_wait_for "The Device Select Now is : 1 with 3 slot." 20
  tab_to "[ ] ISP_Ena"
  tui_keys Space
  tui_wait_for "[x] ISP_Ena"
  tui_click_text "[ WIN9xISP ]"
  # The status dialog of the programming sequence is up: the image is on its way.
  tui_wait_for "ISP" 5
  sleep 0.5
}

# Ctrl-C during the update.
start_update
tui_keys C-c
tui_wait_for "will quit when the update ends" 10
tui_wait_for "[exit 0]" 30
serial=$(cat "$dir/SERIAL.TXT")
[ "$serial" = "0x1 0x2 0x11 " ] || tui_fail "after Ctrl-C SERIAL.TXT reads '$serial', not '0x1 0x2 0x11 '"
[ "$(pass_line)" = "ISP,018B37020010,PASS" ] || tui_fail "after Ctrl-C the record's last line is '$(pass_line)'"
tui_stop

# The tmux window closed during the update: the terminal is gone, the
# update is not.
start_update
pid=$(cat "$dir/pid")
tui_tmux kill-window -t "$TUI_TARGET"
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && tui_fail "the tool still runs 30 s after its window was closed"
serial=$(cat "$dir/SERIAL.TXT")
[ "$serial" = "0x1 0x2 0x12 " ] || tui_fail "after the closed window SERIAL.TXT reads '$serial', not '0x1 0x2 0x12 '"
[ "$(pass_line)" = "ISP,018B37020011,PASS" ] || tui_fail "after the closed window the record's last line is '$(pass_line)'"
[ -e "$dir/SERIAL.RUN" ] && tui_fail "the closed window left SERIAL.RUN behind"

# Ctrl-C with no command running ends the tool at once, through the
# terminal library's own clean-up (which ends with status 1).
tui_start 100 40 "$sim" --world "$dir/world.json" --workdir "$dir"
tui_wait_for "User ISP Update Data Dialog" 20
tui_keys Enter
tui_wait_for "The Device Select Now is : 1 with 3 slot." 20
tui_keys C-c
tui_wait_for "[exit 1]" 10
echo "signals in the terminal front end: all checks passed"

#!/bin/bash
# A gang press of eight readers on an 80 by 24 terminal, in real time: the
# tiles show above the status bar while the readers are programmed at once,
# then each tile ends PASS with its serial or FAIL with its reason, under
# them the press's count; SERIAL.TXT has moved on past all eight serials.
# Usage: tool_gang_tmux.sh PATH_TO_updater-sim BUILT_SAMPLES_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tmux_driver.sh"
source "$here/tool_helpers.sh"
sim=$1
built_samples=$2

# 8,192 bytes a second, each reader on a bus of its own: each pass of the
# 16 KiB image takes two seconds, the eight readers' at once. Reader 3's
# verify always differs.
readers=""
for i in 0 1 2 3 4 5 6 7; do
  letter=$(printf "\\x$(printf %x $((69 + i)))")
  faults=""
  [ "$i" = 2 ] && faults=', "faults": [{"command": "transfer_verify", "kind": "verify_differs"}]'
  readers="$readers${readers:+,}
    {\"letters\": [\"$letter:\"], \"usb\": {\"serial\": \"00000000000$i\", \"vid\": \"0x1234\", \"pid\": \"0x5678\"},
     \"inquiry\": {\"vendor\": \"Generic\", \"product\": \"USB Card Reader\", \"revision\": \"1.00\"},
     \"hw_revision\": \"68 11 41\", \"device_time\": {\"bytes_per_second\": 8192}$faults}"
done
tool_workdir "$built_samples" <<WORLD
{"windows": "xp", "date": "2024-11-23", "real_time": true, "readers": [$readers]}
WORLD
printf 'Gang_readers = "8";\n' >>"$dir/DEVICE.TXT"

tui_start 80 24 "$sim" --world "$dir/world.json" --workdir "$dir"
tui_wait_for "User ISP Update Data Dialog"
tui_keys Enter
tui_wait_gone "User ISP Update Data Dialog"
tab_to "[ ] ISP_Ena"
tui_keys Space
tui_wait_for "[x] ISP_Ena"
tab_to "[ WIN9xISP ]"
tui_keys Enter

# All eight at once: every tile programs before any has ended.
tui_wait_for "[7] K:                     programming [8] L:                     programming" 15
tui_expect_line "[1] E:                     programming [2] F:                     programming"
tui_expect_line "PASS 0 FAIL 0 | 2024-11-23"

tui_wait_for "PASS 7 FAIL 1 | 2024-11-23" 40
tui_expect_screen "$here/expected/tool_80x24_gang.txt"

tui_keys F10
tui_wait_for "[exit 0]" 20
serial=$(cat "$dir/SERIAL.TXT")
[ "$serial" = "0x1 0x2 0x18 " ] || tui_fail "SERIAL.TXT reads '$serial', not '0x1 0x2 0x18 '"
echo "gang tiles of the tool on 80 by 24: all checks passed"

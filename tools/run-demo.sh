#!/bin/sh
# make run: a fresh working directory under the build tree with the samples,
# then the tool on the demo world: in the terminal front end on a terminal,
# otherwise (or with DEMO_HEADLESS=1) a short headless session whose log is
# printed.
set -eu
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/$build/demo-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$dir"
cp "$top"/samples/DEVICE.TXT "$top"/samples/SERIAL.TXT "$dir"/
cp "$top/$build"/samples/* "$dir"/
# The Memory Stick image is opaque to the tool: any 32 KiB will do.
"$top/$build/bin/mkimage" --out-dir "$dir" --name MS.BIN --marker 0 --type 0 --length 32768 >/dev/null
echo "working directory: $dir"
if [ "${DEMO_HEADLESS:-}" = "" ] && [ -t 0 ] && [ -t 1 ]; then
  cd "$dir" && exec "$top/$build/bin/updater-sim"
fi
cat > "$dir/demo.script" <<'SCRIPT'
# GetInfo, arm the update, program, re-plug, GetInfo, Close
click 5
click 1031
click 3
replug
click 5
click 8
SCRIPT
"$top/$build/bin/updater-sim" --workdir "$dir" --script "$dir/demo.script" --transcript "$dir/transcript.jsonl"
python3 "$top/tools/show-transcript.py" "$dir/transcript.jsonl"
echo "SERIAL.TXT now: $(cat "$dir/SERIAL.TXT")"

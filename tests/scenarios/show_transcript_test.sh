#!/bin/sh
# tools/show-transcript.py on a whole headless session: the build, the start-up box and
# report, the script's actions, the program run's log and its progress as a
# bar, compared with expected/show_transcript.txt.
# Usage: show_transcript_test.sh PATH_TO_updater-sim BUILT_SAMPLES_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/updater-show-transcript.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$top/samples/DEVICE.TXT" "$top/samples/SERIAL.TXT" "$2"/* "$dir/"
cat >"$dir/world.json" <<'WORLD'
{"windows": "xp", "date": "2024-11-23",
 "readers": [{"slots": 3, "letters": ["E:", "F:", "G:"],
              "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
              "hw_revision": "68 11 41"}]}
WORLD
printf 'click 1031\nclick 3\n' >"$dir/session.script"
"$1" --world "$dir/world.json" --workdir "$dir" --script "$dir/session.script" --transcript "$dir/transcript.jsonl"
python3 "$top/tools/show-transcript.py" "$dir/transcript.jsonl" >"$dir/shown.txt"
# The expected text names the build as @BUILD@.
build=$("$1" --version | cut -d' ' -f2)
sed "s/@BUILD@/$build/" "$here/expected/show_transcript.txt" >"$dir/expected.txt"
diff -u "$dir/expected.txt" "$dir/shown.txt"

#!/bin/sh
# The Windows program and the simulated build make the same calls with the
# same bytes: updater.exe records a session on Wine with /trace (the
# winauto scenario NAME), then updater-sim plays the recording back with the
# same operator actions and must end with status 0.
#
#   replay_check.sh BUILD_DIR NAME VERSION UPDATER_SIM
#
# scenarios/NAME.replay holds the operator script for the replay; the
# replay runs in a fresh copy of scenarios/NAME/, as the recording did.
set -eu

build=$(cd "$1" && pwd)
name=$2
version=$3
sim=$4
here=$(cd "$(dirname "$0")" && pwd)
out=$build/windows-check/$name

sh "$here/run_scenario.sh" "$build" "$name" "$version"

replay=$out/replay
rm -rf "$replay"
mkdir -p "$replay"
cp -r "$here/scenarios/$name/." "$replay/"
if "$sim" --replay "$out/work/session.jsonl" --script "$here/scenarios/$name.replay" \
    --workdir "$replay" --transcript "$replay/transcript.jsonl" 2> "$replay/errors.txt"; then
  echo "replay $name: passed ($(wc -l < "$out/work/session.jsonl") recorded lines)"
else
  cat "$replay/errors.txt"
  echo "replay $name: FAILED"
  exit 1
fi

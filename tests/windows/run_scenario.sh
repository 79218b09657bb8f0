#!/bin/sh
# Runs one UI-automation scenario on Wine under Xvfb, in a fresh prefix.
#
#   run_scenario.sh BUILD_DIR NAME VERSION [DLL_OVERRIDES]
#
# NAME.txt in scenarios/ holds the winauto steps ("@TODAY@" stands for
# today's date, YYYY-MM-DD); the files of scenarios/NAME/, when there are
# any, are the program's working directory, and the programs of BUILD_DIR/bin
# (with winauto's probe DLL) are copied beside them, as on an operator's PC.
# VERSION is the Windows version Wine reports: "default" leaves Wine's own, anything else (winxp) is
# set as HKCU\Software\Wine\Version. DLL_OVERRIDES are added to Wine's, e.g.
# "wnaspi32=" for a PC without ASPI (Wine has an ASPI library of its own).
#
# Everything the run leaves is in BUILD_DIR/windows-check/NAME: the working
# directory, winauto.log and every screenshot as a PNG, and the prefix when
# the scenario failed. A passed scenario's prefix (over a gigabyte) is
# removed, so that a whole check does not fill the disk. The
# verdict comes from what winauto saw, never from an exit code alone: without
# wine32 a 32-bit program exits 0 without having run.
set -eu

build=$(cd "$1" && pwd)
name=$2
version=$3
overrides=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
out=$build/windows-check/$name
work=$out/work

rm -rf "$out"
mkdir -p "$work"
if [ -d "$here/scenarios/$name" ]; then cp -r "$here/scenarios/$name/." "$work/"; fi
cp "$build"/bin/*.exe "$build"/bin/*.dll "$work/"
sed "s/@TODAY@/$(date +%Y-%m-%d)/g" "$here/scenarios/$name.txt" > "$work/steps.txt"

WINEPREFIX=$out/prefix
WINEDEBUG=-all
# No Mono or Gecko installer on the first start of the prefix.
WINEDLLOVERRIDES="mscoree,mshtml=${overrides:+;$overrides}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

cat > "$out/session.sh" <<SESSION
set -u
wineboot -i >/dev/null 2>&1
# Closing a window costs two seconds each under Xvfb without a window
# manager unless Wine manages no window.
wine reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
if [ "$version" != default ]; then
  wine reg add 'HKCU\\Software\\Wine' /v Version /t REG_SZ /d "$version" /f >/dev/null 2>&1
fi
# A scenario with a folder LINE is a line's serial pool: P: is mapped to the
# scenario's folder, as the stations map their file server.
if [ -d "$work/LINE" ]; then ln -sfn "$work" "\$WINEPREFIX/dosdevices/p:"; fi
cd "$work"
# Into a file, not a pipe: a program the scenario leaves running (the first
# of two copies) keeps the pipe open and would hold the session until it ends.
wine winauto.exe steps.txt . > "$out/winauto.raw" 2>&1
wineserver -k 2>/dev/null
# Console output comes with carriage returns; the log keeps plain lines.
tr -d '\r' < "$out/winauto.raw" > "$out/winauto.log"
true
SESSION
xvfb-run -a -s '-screen 0 1024x768x24' sh "$out/session.sh"

for shot in "$work"/*.bmp; do
  [ -e "$shot" ] || continue
  convert "$shot" "$out/$(basename "$shot" .bmp).png"
done

cat "$out/winauto.log"
steps=$(grep -cv '^[[:space:]]*\(#\|$\)' "$work/steps.txt")
if grep -qx "PASS: $steps steps" "$out/winauto.log"; then
  rm -rf "$WINEPREFIX"
  echo "scenario $name: passed"
else
  echo "scenario $name: FAILED (the log is $out/winauto.log, the Wine prefix is kept in $WINEPREFIX)"
  exit 1
fi

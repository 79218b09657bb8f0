# Helpers for the tmux tests of the whole tool; source after tmux_driver.sh.
#
#   tool_workdir BUILT_SAMPLES_DIR <WORLD   a fresh working directory $dir with
#                      samples/DEVICE.TXT, samples/SERIAL.TXT, the images the
#                      build wrote and the world from standard input as
#                      world.json; removed on exit
#   focused            the label of the control with the focus
#   tab_to LABEL       Tab until the focus lies on the control whose label
#                      starts with LABEL
#   report_row TEXT RIGHT   a row of the main dialog through the report area

tool_workdir() {
  local samples=$1 top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  # Without its folder the copies below would land in /.
  dir=$(mktemp -d "${TMPDIR:-/tmp}/updater-tool-tmux.XXXXXX") || {
    echo "tool_workdir: cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2
    exit 1
  }
  trap 'tui_stop; rm -rf "$dir"' EXIT
  cp "$top/samples/DEVICE.TXT" "$top/samples/SERIAL.TXT" "$dir/"
  cp "$samples"/* "$dir/"
  cat >"$dir/world.json"
}

# The focused control is drawn in reverse video: the first run of text from
# the top whose attributes include reverse (7); the status bar, reversed as
# well, is the last row.
focused() {
  tui_tmux capture-pane -e -p -t "$TUI_TARGET" | grep -oE $'\e\\[[0-9;]*m[^\e]*' |
    grep -m 1 -E $'^\e\\[([0-9]+;)*7(;[0-9]+)*m' | sed -E 's/^[^m]*m//'
}

# Tab until the focus lies on the control whose label starts with LABEL,
# waiting after each Tab for the focus to move.
tab_to() {
  local label=$1 before
  for _ in $(seq 1 20); do
    [[ "$(focused)" == "$label"* ]] && return
    before=$(focused)
    tui_keys Tab
    for _ in $(seq 1 100); do
      [ "$(focused)" != "$before" ] && break
      sleep 0.02
    done
  done
  tui_fail "Tab never reached '$label'"
}

# Its text in the 57 columns inside the frame, then what lies right of the
# frame.
report_row() { printf '││%-57s%s' "$1" "$2"; }

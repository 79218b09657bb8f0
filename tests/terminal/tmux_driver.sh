# Drives a full-screen program in a detached tmux session, for tests: start
# it at a given size, send keys and mouse clicks, read the screen back.
# Source it from a bash script. Every tui_* check that is not met prints
# the reason and the screen and ends the script with status 1; without
# tmux the script ends with status 77 (skipped).
#
#   tui_start COLUMNS LINES COMMAND [ARG...]  runs COMMAND in a UTF-8 locale;
#                                  "[exit N]" shows below its output when it ends
#   tui_keys KEY...                tmux key names: Tab BTab Enter Space Escape Up Down End F5 q
#   tui_click X Y                  a left click at a screen cell (0-based)
#   tui_click_text TEXT            a left click on the first character of TEXT
#   tui_locate TEXT                "X Y", the cell of the first character of TEXT
#   tui_wheel X Y up|down          one turn of the mouse wheel at a screen cell
#   tui_resize COLUMNS LINES
#   tui_screen                     the screen now, one line a row, trailing blanks cut
#   tui_wait_for TEXT [SECONDS]    until TEXT shows and the screen stands still
#   tui_wait_gone TEXT [SECONDS]   until TEXT no longer shows
#   tui_expect_line TEXT           some row reads TEXT exactly, blanks at both ends aside
#   tui_expect_text TEXT           some row holds TEXT (a box's row over a dialog)
#   tui_expect_screen FILE         the whole screen equals FILE, its "@BUILD@" read as
#                                  TUI_BUILD, the build's version (TUI_UPDATE=1 writes
#                                  the screen to FILE instead, to review with git diff)
#   tui_fail MESSAGE
#   tui_stop                       ends the session (also on exit)

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed; make deps installs it" >&2
  exit 77
fi

TUI_SOCKET="updater-tui-$$"
TUI_TARGET="tui"
unset TMUX

tui_tmux() { LC_ALL=C.UTF-8 tmux -u -L "$TUI_SOCKET" -f /dev/null "$@"; }

tui_screen() { tui_tmux capture-pane -p -t "$TUI_TARGET" | sed 's/[[:space:]]*$//'; }

tui_fail() {
  echo "FAILED: $*" >&2
  echo "----- screen -----" >&2
  tui_screen >&2
  echo "------------------" >&2
  exit 1
}

tui_stop() { tui_tmux kill-server >/dev/null 2>&1 || true; }
trap tui_stop EXIT

tui_start() {
  local columns=$1 lines=$2
  shift 2
  local command
  command=$(printf '%q ' "$@")
  tui_tmux new-session -d -s "$TUI_TARGET" -x "$columns" -y "$lines" -e LC_ALL=C.UTF-8 -e LANG=C.UTF-8 \
    "$command; echo \"[exit \$?]\"; exec sleep 3600" || tui_fail "tmux cannot start a session"
}

tui_keys() { tui_tmux send-keys -t "$TUI_TARGET" "$@"; }

# An X10 mouse report: ESC [ M, then button, column and row, each plus 32
# (and columns and rows counted from 1). Press, then release.
tui_click() {
  local x=$(($1 + 33)) y=$(($2 + 33))
  local cx cy
  cx=$(printf "\\$(printf %03o "$x")")
  cy=$(printf "\\$(printf %03o "$y")")
  tui_tmux send-keys -t "$TUI_TARGET" -l "$(printf '\033[M ')$cx$cy$(printf '\033[M#')$cx$cy"
}

# The wheel is buttons 4 (up) and 5 (down): 64 and 65 in the report, no release.
tui_wheel() {
  local x=$(($1 + 33)) y=$(($2 + 33)) button=96 cx cy
  [ "$3" = down ] && button=97
  cx=$(printf "\\$(printf %03o "$x")")
  cy=$(printf "\\$(printf %03o "$y")")
  tui_tmux send-keys -t "$TUI_TARGET" -l "$(printf '\033[M')$(printf "\\$(printf %03o "$button")")$cx$cy"
}

# The cell of the first character of TEXT on the screen: "X Y", or nothing.
tui_locate() {
  local text=$1 row=0 line prefix
  while IFS= read -r line; do
    if [[ "$line" == *"$text"* ]]; then
      prefix=${line%%"$text"*}
      echo "${#prefix} $row"
      return
    fi
    row=$((row + 1))
  done < <(tui_screen)
}

tui_click_text() {
  local at
  at=$(tui_locate "$1")
  [ -n "$at" ] || tui_fail "no '$1' on the screen to click"
  # shellcheck disable=SC2086
  tui_click $at
}

tui_resize() { tui_tmux resize-window -t "$TUI_TARGET" -x "$1" -y "$2"; }

# Waits until two captures a moment apart agree, so a picture being drawn
# is not read half done.
tui_settle() {
  local before after
  before=$(tui_screen)
  for _ in $(seq 1 50); do
    sleep 0.05
    after=$(tui_screen)
    [ "$before" = "$after" ] && return
    before=$after
  done
}

tui_wait_for() {
  local text=$1 tries=$((${2:-10} * 20))
  for _ in $(seq 1 "$tries"); do
    if tui_screen | grep -qF -- "$text"; then
      tui_settle
      return
    fi
    sleep 0.05
  done
  tui_fail "'$text' did not show"
}

tui_wait_gone() {
  local text=$1 tries=$((${2:-10} * 20))
  for _ in $(seq 1 "$tries"); do
    if ! tui_screen | grep -qF -- "$text"; then
      tui_settle
      return
    fi
    sleep 0.05
  done
  tui_fail "'$text' did not go away"
}

tui_expect_line() {
  local text=$1 line
  while IFS= read -r line; do
    line="${line#"${line%%[![:space:]]*}"}"
    [ "$line" = "$text" ] && return
  done < <(tui_screen)
  tui_fail "no row reads '$text'"
}

tui_expect_text() {
  tui_screen | grep -qF -- "$1" || tui_fail "no row holds '$1'"
}

tui_expect_screen() {
  local file=$1
  if [ "${TUI_UPDATE:-}" = 1 ]; then
    tui_screen | sed "s/${TUI_BUILD:-@BUILD@}/@BUILD@/g" >"$file"
    return
  fi
  if ! diff -u <(sed "s/@BUILD@/${TUI_BUILD:-@BUILD@}/g" "$file") <(tui_screen) >&2; then
    tui_fail "the screen differs from $file (diff above: - expected, + shown)"
  fi
}

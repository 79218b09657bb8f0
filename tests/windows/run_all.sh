#!/bin/sh
# The Windows programs on Wine: each scenario in a fresh prefix.
#
#   run_all.sh BUILD_DIR [NAME...]     (every scenario when no NAME is given)
set -u
build=$1
shift
only="$*"
here=$(dirname "$0")
passed=0
failed=0

# run NAME VERSION [DLL_OVERRIDES]: one scenario with the Windows version
# Wine reports for it.
run() {
  if [ -n "$only" ]; then
    case " $only " in *" $1 "*) ;; *) return 0 ;; esac
  fi
  if sh "$here/run_scenario.sh" "$build" "$1" "$2" "${3:-}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

# run_replay NAME VERSION: a scenario recorded with /trace, then replayed.
run_replay() {
  if [ -n "$only" ]; then
    case " $only " in *" $1 "*) ;; *) return 0 ;; esac
  fi
  if sh "$here/replay_check.sh" "$build" "$1" "$2" "${UPDATER_SIM:?the Linux build of updater-sim}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

# The tool on every Windows it serves, and refused on the ones it does not
# (Wine's own version and NT 4.0).
run updater-refusal default
run updater-nt4 nt40
run updater-98 win98
run updater-me winme wnaspi32=
run updater-2000 win2k
run updater-xp winxp
# A second copy in the same folder.
run updater-xp-two winxp
# A gang press with no reader to program.
run updater-xp-gang winxp
# The same session recorded with /trace and replayed on the simulated build
# (UPDATER_SIM, the Linux build's updater-sim).
run_replay updater-xp-trace winxp
# A recording that cannot be written: said in a box, then the session as always.
run updater-xp-notrace winxp
# A recording into the record under another spelling: refused in a box, the
# record left as it was, then the session as always.
run updater-xp-trace-own winxp
# Two stations of a line on one serial pool on a mapped drive.
run line-two-stations winxp
# The Win32 backend and kernel services on their own.
run check-refusal default
run check-xp winxp
# A wait inside a command (a lease of the serial pool) keeps the window answering.
run check-wait winxp

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]

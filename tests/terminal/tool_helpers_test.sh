#!/bin/bash
# tool_workdir where no temporary folder can be made: it stops with its
# text and copies nothing (cp and cat stand in to log where they would write).
# Usage: tool_helpers_test.sh BUILT_SAMPLES_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tool_helpers.sh"
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
cp() { echo "cp $*" >>"$log"; }
cat() { echo "cat" >>"$log"; }
text=$( (TMPDIR=/nonexistent/updater-test tool_workdir "$1" </dev/null) 2>&1 )
status=$?
expected="tool_workdir: cannot make a temporary folder in /nonexistent/updater-test"
# mktemp says why first, in the machine's own words.
if [ "$status" -eq 0 ] || [ "${text##*$'\n'}" != "$expected" ] || [ -s "$log" ]; then
  echo "tool_workdir went on without its folder: status $status, said '$text', then:" >&2
  command cat "$log" >&2
  exit 1
fi

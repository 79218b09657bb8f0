#!/bin/sh
# What makes updater.exe load and run on Windows 98 SE, ME, 2000 and XP,
# checked on the built file:
#
#   check_exe.sh EXE IMPORT_LIST
#
#   header        subsystem Windows GUI, OS and subsystem versions 4.0 (the
#                 Windows 95 family refuses a program that asks for more)
#   imports       every imported function is in IMPORT_LIST, the reviewed
#                 list (tools/updater-win/imports.txt); no import by ordinal
#   instructions  no instruction beyond the Pentium Pro's: no MMX, SSE or
#                 AVX register, none of the later extensions below
#
# EXE is the linked program before it is stripped: the instruction check
# tells code from data, and the runtime's known exceptions, by its symbols.
# Prints each finding and fails when there is one.
set -eu
exe=$1
list=$2
objdump=i686-w64-mingw32-objdump
failed=0
fail() {
  echo "check_exe: $*"
  failed=1
}

# --- header
headers=$($objdump -p "$exe")
for field in "MajorOSystemVersion 4" "MinorOSystemVersion 0" "MajorSubsystemVersion 4" \
  "MinorSubsystemVersion 0" "Subsystem 00000002"; do
  name=${field% *}
  want=${field#* }
  got=$(printf '%s\n' "$headers" | awk -v n="$name" '$1 == n { print $2; exit }')
  [ "$got" = "$want" ] || fail "header: $name is ${got:-missing}, not $want"
done

# --- imports: "DLL function" pairs, the DLL in capitals.
imports=$(printf '%s\n' "$headers" | awk '
  /DLL Name:/ { dll = toupper($3); next }
  /^\t[0-9a-f]+\t/ && dll != "" {
    if (NF >= 3) print dll, $NF; else print dll, "<ordinal " $2 ">"
  }
  /^$/ { dll = "" }' | sort -u)
[ -n "$imports" ] || fail "imports: none found (not a PE file?)"
allowed=$(sed 's/#.*//' "$list" | awk 'NF == 2 { print $1, $2 }' | sort -u)
unlisted=$(printf '%s\n' "$imports" | while read -r pair; do
  printf '%s\n' "$allowed" | grep -qxF "$pair" || echo "$pair"
done)
for pair in $(printf '%s\n' "$unlisted" | tr ' ' ':'); do
  fail "imports: ${pair%%:*} ${pair#*:} is not in $list"
done
count=$(printf '%s\n' "$imports" | wc -l)

# --- instructions, function by function. The exception tables that the
# linker places in .text are data, not code.
findings=$($objdump -d --no-show-raw-insn -j .text "$exe" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $2; data = (fn ~ /gcc_except_table/); next }
  data || !/^ *[0-9a-f]+:\t/ { next }
  {
    insn = $0; sub(/^ *[0-9a-f]+:\t/, "", insn)
    split(insn, words, " "); op = words[1]
    # tzcnt is encoded as rep bsf and runs as bsf before BMI, which is what
    # the compiler means where it uses it (a non-zero operand).
    if (op == "tzcnt") next
    # libstdc++ random_device: reached only after cpuid reports the
    # instruction, and the program makes no random_device.
    if ((op == "rdrand" || op == "rdseed") && fn ~ /__x86_rd(rand|seed)/) next
    if (insn ~ /%(x|y|z)?mm[0-9]|%k[0-7]|%bnd/ ||
        op ~ /^(emms|femms|fxsave|fxrstor|sysenter|sysexit|ldmxcsr|stmxcsr|[lms]fence|clflush|prefetch|movnti|popcnt|lzcnt|movbe|crc32|rdrand|rdseed|rdtscp|xgetbv|xsave|xrstor|cmpxchg16b|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|adcx|adox)/)
      print fn, insn
  }')
if [ -n "$findings" ]; then
  printf '%s\n' "$findings" | head -20 | sed 's/^/check_exe: instructions: beyond the Pentium Pro: /'
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "check_exe: $exe: FAILED"
  exit 1
fi
echo "check_exe: $exe: header 4.0, $count imports all listed, Pentium Pro instructions only"

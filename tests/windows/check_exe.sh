#!/bin/sh
# What makes updater.exe load and run on Windows 98 SE, ME, 2000 and XP,
# checked on the built file:
#
#   check_exe.sh EXE IMPORT_LIST BUILD_VERSION_FILE
#
#   header        subsystem Windows GUI, OS and subsystem versions 4.0 (the
#                 Windows 95 family refuses a program that asks for more)
#   imports       the imported functions are exactly those of IMPORT_LIST,
#                 the reviewed list (tools/updater-win/imports.txt), each
#                 entry with the Windows kinds it is real on; no import by
#                 ordinal
#   version       the version resource carries the release of the file
#                 VERSION in its numbers and its FileVersion text, and the
#                 build's version (BUILD_VERSION_FILE, made by the build) in
#                 its ProductVersion and Comments texts
#   instructions  every instruction is one of the Pentium Pro's (the list
#                 below); no MMX, SSE or AVX register
#
# EXE is the linked program before it is stripped: the instruction check
# tells code from data, and the runtime's known exceptions, by its symbols.
# Prints each finding and fails when there is one.
set -eu
exe=$1
list=$2
buildfile=$3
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

# --- version resource: VS_FIXEDFILEINFO after its signature 0xFEEF04BD
# (then the structure's version, FileVersionMS, FileVersionLS,
# ProductVersionMS ...), and the UTF-16 texts after their names.
version=$(head -n 1 "$(dirname "$0")/../../VERSION")
build=$(head -n 1 "$buildfile")
versionFinding=$(python3 - "$exe" "$version" "$build" <<'PY'
import struct, sys
def stop(text):
    print(text)
    sys.exit(1)
data = open(sys.argv[1], "rb").read()
release, build = sys.argv[2], sys.argv[3]
major, minor, patch = (int(x) for x in release.split("."))
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    stop("no version resource")
numbers = struct.unpack_from("<4I", data, at + 8)
want = ((major << 16) | minor, patch << 16) * 2
if numbers != want:
    got = ".".join(str(n) for n in (numbers[0] >> 16, numbers[0] & 0xFFFF, numbers[1] >> 16, numbers[1] & 0xFFFF))
    stop(f"the version numbers are {got}, not {release}.0")
def text(name):
    key = (name + "\0").encode("utf-16-le")
    where = data.find(key)
    if where < 0:
        stop(f"no {name}")
    start = where + len(key)
    start += (4 - start % 4) % 4
    end = data.find(b"\0\0", start)
    while end >= 0 and (end - start) % 2:
        end = data.find(b"\0\0", end + 1)
    return data[start:end].decode("utf-16-le")
for name, want_text in (("FileVersion", release), ("ProductVersion", build), ("Comments", "Build " + build)):
    if text(name) != want_text:
        stop(f"{name} is '{text(name)}', not '{want_text}'")
PY
) || fail "version: ${versionFinding:-unreadable}"

# --- imports: "DLL function" pairs, the DLL in capitals.
imports=$(printf '%s\n' "$headers" | awk '
  /DLL Name:/ { dll = toupper($3); next }
  /^\t[0-9a-f]+\t/ && dll != "" {
    if (NF >= 3) print dll, $NF; else print dll, "<ordinal " $2 ">"
  }
  /^$/ { dll = "" }' | sort -u)
[ -n "$imports" ] || fail "imports: none found (not a PE file?)"
# An entry names the Windows kinds on which its function is real: one or
# more of 98SE ME 2000 XP, each once.
badEntries=$(sed 's/#.*//' "$list" | awk '
  NF == 0 { next }
  NF < 3 { print "imports: \"" $0 "\" names no Windows kind"; next }
  {
    split("", seen)
    for (i = 3; i <= NF; i++) {
      if ($i !~ /^(98SE|ME|2000|XP)$/ || ($i in seen)) print "imports: " $1 " " $2 ": \"" $i "\" is not one of 98SE ME 2000 XP, once"
      seen[$i] = 1
    }
  }')
if [ -n "$badEntries" ]; then
  printf '%s\n' "$badEntries" | sed 's/^/check_exe: /'
  failed=1
fi
listed=$(sed 's/#.*//' "$list" | awk 'NF >= 3 { print $1, $2 }' | sort -u)
for pair in $(printf '%s\n' "$imports" | tr ' ' ':'); do
  printf '%s\n' "$listed" | grep -qxF "${pair%%:*} ${pair#*:}" || fail "imports: ${pair%%:*} ${pair#*:} is not in $list"
done
for pair in $(printf '%s\n' "$listed" | tr ' ' ':'); do
  printf '%s\n' "$imports" | grep -qxF "${pair%%:*} ${pair#*:}" || fail "imports: ${pair%%:*} ${pair#*:} is listed in $list but not imported"
done
count=$(printf '%s\n' "$imports" | wc -l)

# --- instructions, function by function. The Pentium Pro's instruction
# set, as objdump names it (AT&T: movzbl for movzx, cltd for cdq ...): the
# 8086 to 486 instructions, the Pentium's (cmpxchg8b, cpuid, rdtsc, rdmsr,
# wrmsr, rsm) and its own (cmovcc, fcmovcc, fcomi, fucomi, rdpmc, ud2),
# with the x87's. An integer instruction may carry its size suffix (b, w, l)
# and an x87 one its operand's (s, l, t, ll). Anything else fails, so an
# instruction of a later processor cannot pass by being missing from a list
# of the forbidden ones.
ppro="aaa aad aam aas adc add and arpl bound bsf bsr bswap bt btc btr bts call cbtw cwtl cltd cwtd
  clc cld cli clts cmc cmova cmovae cmovb cmovbe cmovc cmove cmovg cmovge cmovl cmovle cmovna cmovnae
  cmovnb cmovnbe cmovnc cmovne cmovng cmovnge cmovnl cmovnle cmovno cmovnp cmovns cmovnz cmovo cmovp
  cmovpe cmovpo cmovs cmovz cmp cmps cmpxchg cmpxchg8b cpuid daa das dec div enter hlt idiv imul in inc
  ins int int1 int3 into invd invlpg iret ja jae jb jbe jc jcxz jecxz je jg jge jl jle jmp jna jnae jnb
  jnbe jnc jne jng jnge jnl jnle jno jnp jns jnz jo jp jpe jpo js jz lahf lar lcall lds lea leave les lfs
  lgdt lgs lidt ljmp lldt lmsw lods loop loope loopne loopnz loopz lret lsl lss ltr mov movs movsbw
  movsbl movswl movzbw movzbl movzwl mul neg nop not or out outs pop popa popf push pusha pushf rcl rcr
  rdmsr rdpmc rdtsc ret rol ror rsm sahf sal sar sbb scas seta setae setb setbe setc sete setg setge setl
  setle setna setnae setnb setnbe setnc setne setng setnge setnl setnle setno setnp setns setnz seto setp
  setpe setpo sets setz sgdt shl shld shr shrd sidt sldt smsw stc std sti stos str sub test ud2 verr verw
  wait wbinvd wrmsr xadd xchg xlat xor
  f2xm1 fabs fadd faddp fbld fbstp fchs fclex fnclex fcmovb fcmove fcmovbe fcmovu fcmovnb fcmovne
  fcmovnbe fcmovnu fcom fcomp fcompp fcomi fcomip fucomi fucomip fcos fdecstp fdiv fdivp fdivr fdivrp
  ffree fiadd ficom ficomp fidiv fidivr fild fimul fincstp finit fninit fist fistp fisub fisubr fld fld1
  fldcw fldenv fldl2e fldl2t fldlg2 fldln2 fldpi fldz fmul fmulp fnop fpatan fprem fprem1 fptan frndint
  frstor fsave fnsave fscale fsin fsincos fsqrt fst fstcw fnstcw fstenv fnstenv fstp fstsw fnstsw fsub
  fsubp fsubr fsubrp ftst fucom fucomp fucompp fwait fxam fxch fxtract fyl2x fyl2xp1"
findings=$($objdump -d --no-show-raw-insn -j .text "$exe" | awk -v ppro="$ppro" '
  BEGIN { n = split(ppro, names, /[ \n]+/); for (i = 1; i <= n; i++) known[names[i]] = 1 }
  # The exception tables and the constructor and destructor lists that
  # the linker places in .text (a numbered one for each constructor
  # priority) are data, not code.
  /^[0-9a-f]+ <.*>:$/ { fn = $2; data = (fn ~ /gcc_except_table|__CTOR_LIST__|__DTOR_LIST__|<\.ctors(\.[0-9]+)?>|<\.dtors(\.[0-9]+)?>/); next }
  data || !/^ *[0-9a-f]+:\t/ { next }
  {
    insn = $0; sub(/^ *[0-9a-f]+:\t/, "", insn)
    k = split(insn, words, " "); op = words[1]; w = 1
    # Prefixes name the instruction after them.
    while (op ~ /^(rep|repz|repnz|repe|repne|lock|data16|addr16|cs|ds|es|fs|gs|ss)$/ && w < k) op = words[++w]
    # tzcnt is encoded as rep bsf and runs as bsf before BMI, which is what
    # the compiler means where it uses it (a non-zero operand); pause is rep
    # nop and runs as nop.
    if (op == "tzcnt" || op == "pause") next
    # libstdc++ random_device: reached only after cpuid reports the
    # instruction, and the program makes no random_device.
    if ((op == "rdrand" || op == "rdseed") && fn ~ /__x86_rd(rand|seed)/) next
    base = op
    if (!(base in known) && op ~ /^f/ && op ~ /ll$/) base = substr(op, 1, length(op) - 2)
    if (!(base in known) && op ~ /^f/ && op ~ /[slt]$/) base = substr(op, 1, length(op) - 1)
    if (!(base in known) && op !~ /^f/ && op ~ /[bwl]$/) base = substr(op, 1, length(op) - 1)
    if (!(base in known) || insn ~ /%(x|y|z)?mm[0-9]|%k[0-7]|%bnd/) print fn, insn
  }')
if [ -n "$findings" ]; then
  printf '%s\n' "$findings" | head -20 | sed 's/^/check_exe: instructions: beyond the Pentium Pro: /'
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "check_exe: $exe: FAILED"
  exit 1
fi
echo "check_exe: $exe: header 4.0, version $build, $count imports as listed, Pentium Pro instructions only"

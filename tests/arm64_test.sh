#!/bin/sh
# The aarch64 command line under qemu-aarch64, against this host's build on
# the same inputs, and the arithmetic of the aarch64 build's own code.
#
#   tests/arm64_test.sh HOST_BIN ARM64_BIN
#
# HOST_BIN holds infodiv; ARM64_BIN (scripts/build-arm64: build-arm64/bin)
# the aarch64 infodiv and natural_log_selfcheck, whose object files are in
# the build folder above it.
set -eu

host_bin=$(cd "$1" && pwd)
arm_bin=$(cd "$2" && pwd)
arm_build=$(dirname "$arm_bin")
cd "$(dirname "$0")/.."
repo=$(pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
export LANG=C.UTF-8 LC_ALL=C.UTF-8

. "$repo/tests/checks.sh"

# --- The arithmetic of the project's own code ---------------------------------

# The project's object files, not the program: the C library linked into it
# has fused multiply-adds of its own.
objects="$work/objects"
find "$arm_build" -name '*.cc.o' | sort >"$objects"
kernels_present() {
  for o in natural_log.cc.o triple_entropies.cc.o closed_form.cc.o column_diversity.cc.o row_similarity.cc.o \
    decimal.cc.o main.cc.o; do
    grep -q "/$o\$" "$objects" || { echo "no $o under $arm_build"; return 1; }
  done
}
check "objects: the exact kernels are among those checked" kernels_present

# Fused multiply-add and multiply-subtract, scalar and vector: one rounding
# where the C++ source has two.
fused_in() {  # fused_in OBJECT...: prints each fused instruction found
  for o in "$@"; do
    aarch64-linux-gnu-objdump -d --no-show-raw-insn "$o" |
      awk -v o="${o##*/}" '$2 ~ /^(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)$/ { print o ": " $0 }'
  done
}
# The functions of the C library's libm that the code calls. sqrt (correctly
# rounded) and ldexp (exact) give the same bits in every C library.
libm_exports() {
  aarch64-linux-gnu-nm -D --defined-only "$(aarch64-linux-gnu-gcc -print-file-name=libm.so.6)" |
    awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u
}
libm_exports >"$work/libm"
libm_calls_in() {  # libm_calls_in OBJECT...: prints each libm function called
  aarch64-linux-gnu-nm -u "$@" | awk '$1 == "U" { print $2 }' | sort -u | grep -xF -f "$work/libm" |
    grep -vx 'sqrt\|ldexp' || true
}
none_found() {  # none_found FINDER OBJECT...
  finder=$1
  shift
  found=$("$finder" "$@")
  [ -z "$found" ] && return 0
  echo "$found" | head -n 20
  return 1
}
# shellcheck disable=SC2046  # one word per object file
check "objects: no fused multiply-add (-ffp-contract=off in force)" none_found fused_in $(cat "$objects")
# shellcheck disable=SC2046
check "objects: no libm function besides sqrt and ldexp" none_found libm_calls_in $(cat "$objects")

# The checks find what they look for: the logarithm's own source contracted,
# and a call of the C library's log.
aarch64-linux-gnu-g++ -std=c++20 -O2 -I"$repo" -ffp-contract=fast -c core/natural_log.cc -o "$work/contracted.o"
contraction_found() { [ -n "$(fused_in "$work/contracted.o")" ]; }
check "objects: the fused check finds the contraction of -ffp-contract=fast" contraction_found
printf '#include <cmath>\ndouble f(double x) { return std::log(x) + std::sqrt(x); }\n' >"$work/log.cc"
aarch64-linux-gnu-g++ -std=c++20 -O2 -c "$work/log.cc" -o "$work/log.o"
log_found_alone() { [ "$(libm_calls_in "$work/log.o")" = log ]; }
check "objects: the libm check finds a call of log and lets sqrt pass" log_found_alone

# --- The logarithm ------------------------------------------------------------

selfcheck() {
  qemu-aarch64 "$arm_bin/natural_log_selfcheck" >"$work/selfcheck" && grep -q '^scalar .* (ok)$' "$work/selfcheck" &&
    return 0
  cat "$work/selfcheck"
  return 1
}
check "natural log: the scalar version against its digest under emulation" selfcheck

# --- The command line: the same files, stdout, stderr and status ---------------

inputs="$work/inputs"
mkdir -p "$inputs"
seeded() {  # seeded NAME SEED ROWS COLUMNS [NEGATIVE_SHARE]
  awk -v seed="$2" -v rows="$3" -v cols="$4" -v negative="${5:-0}" -f "$repo/tests/seeded_matrix.awk" >"$inputs/$1"
}
cp examples/f3.txt "$inputs/f3.txt"
cp examples/f3-named.csv "$inputs/named.csv"
seeded random-a.txt 11 40 12
seeded random-b.txt 29 200 60 0.05
seeded tall.txt 7 1500 8
gzip -9 -c examples/f3-named.csv >"$inputs/named.csv.gz"
sed 's/$/\r/' examples/f3-named.csv | iconv -f UTF-8 -t UTF-16 >"$inputs/named-utf16.csv"
sed 's/,/;/g; s/\./,/g' "$inputs/random-a.txt" >"$inputs/semicolon.csv"
# zstd input of several frames: this host's triple file of random-a, compressed.
(cd "$work" && "$host_bin/infodiv" -q "$inputs/random-a.txt" --only triples --compress zstd >/dev/null &&
  mv results.txt.zst "$inputs/triples.zst")
# Proportions whose natural logarithms from some C libraries differ in the
# last bit; subnormals, underflow and long mantissas for the number reading.
printf '89,111,109,109,147,148,108,127\r\n17,16,35,43,13,19,79,60\r\n' >"$inputs/log-sensitive.txt"
{
  printf '1e-310,4e-324,2.2250738585072011e-308,0.1\r\n'
  printf '123456789012345678901234567890,3.14159265358979323846264338327950288,1e-330,7\r\n'
  printf '0.000000000000000000000000000001,2.5e-320,9.999999999999999e22,1\r\n5,6,7,8\r\n'
} >"$inputs/extremes.txt"
printf 'a,b,c\r\n1,2,3\r\nNA,5,6\r\n' >"$inputs/strict-na.csv"
printf '1,2,3\r\n4,5\r\n' >"$inputs/ragged.txt"
printf '1,2,3\r\n4,1e400,6\r\n' >"$inputs/overflow.txt"
printf '0,1,2\r\n0,3,4\r\n' >"$inputs/zero-column.txt"
# Columns 7, 8 and 9 have the totals 1, 1 and -2: the walk stops at its
# visit (7, 7, 9), whose pooled total is 0, after 119 of 120 triples.
printf '3,7,2,9,4,11,5,1,0,-1\n8,2,6,1,7,3,9,0,1,0\n4,5,13,2,6,8,1,0,0,0\n6,9,3,7,2,4,10,0,0,-1\n' \
  >"$inputs/late-stop.txt"
# Column 8 has one positive row: every triple is written, then the column
# phase stops there.
awk 'BEGIN { srand(5); for (r = 0; r < 20; r++) { l = ""
  for (c = 0; c < 10; c++) { v = c == 8 ? (r == 3 ? 5 : 0) : int(rand() * 30); l = l (c ? "," : "") v }
  print l } }' >"$inputs/column-stop.txt"
# 900 columns: the notice of 121,095,300 triple records, then column 0 (all
# zero) stops the walk at its first visit.
awk 'BEGIN { for (r = 0; r < 2; r++) { l = "0"; for (c = 1; c < 900; c++) l = l "," c + r; print l } }' \
  >"$inputs/wide.txt"

# Runs both builds in folders of their own, the input copied in as in.txt
# (read by that relative name, so that both name the same place); each folder
# then holds the result files, stdout, stderr and the exit status.
run_both() {  # run_both NAME INPUT|stdin:INPUT|none [OPTION...]
  name=$1
  input=$2
  shift 2
  for side in host arm64; do
    dir="$work/$side/$name"
    mkdir -p "$dir"
    case "$input" in
      none) ;;
      stdin:*) cp "$inputs/${input#stdin:}" "$dir/in.txt" ;;
      *) cp "$inputs/$input" "$dir/in.txt" ;;
    esac
    status=0
    case "$input" in
      stdin:*) (cd "$dir" && infodiv_on "$side" -q - --out-dir . "$@" <in.txt >stdout 2>stderr) || status=$? ;;
      *) (cd "$dir" && infodiv_on "$side" -q in.txt --out-dir . "$@" </dev/null >stdout 2>stderr) || status=$? ;;
    esac
    echo "$status" >"$dir/status"
  done
}
infodiv_on() {  # infodiv_on host|arm64 ARGUMENT...
  if [ "$1" = host ]; then
    shift
    "$host_bin/infodiv" "$@"
  else
    shift
    qemu-aarch64 "$arm_bin/infodiv" "$@"
  fi
}
same_folders() {  # same_folders NAME: every file present in both and byte-identical
  diff -r "$work/host/$1" "$work/arm64/$1" >"$work/diff" && return 0
  head -n 20 "$work/diff"
  return 1
}

# name | input | options
cases() {
  cat <<'EOF'
example | f3.txt |
example, fast | f3.txt | --fast
seeded 40x12 | random-a.txt |
seeded 40x12, fast, 2 workers | random-a.txt | --fast -j 2
seeded 200x60 with negative cells, 2 workers | random-b.txt | -j 2
seeded 200x60 with negative cells, fast | random-b.txt | --fast
seeded 1500x8, columns only | tall.txt | --only columns
seeded 1500x8, fast | tall.txt | --fast
log-sensitive proportions | log-sensitive.txt |
extreme numbers | extremes.txt |
extreme numbers, fast | extremes.txt | --fast
names, tsv | named.csv | --header --row-names --format tsv
names, csv, fast | named.csv | --header --row-names --format csv --fast
names, transposed, tsv | named.csv | --header --row-names --transpose --format tsv
header notice | named.csv |
top 25 | random-b.txt | --top 25
top 25, fast, tsv | random-b.txt | --top 25 --fast --format tsv
min-abs-interaction 0.05 | random-b.txt | --min-abs-interaction 0.05
gzip output | random-a.txt | --compress gzip
zstd output, csv | random-a.txt | --compress zstd --format csv
gzip input on stdin | stdin:named.csv.gz | --header --row-names
zstd input | triples.zst |
UTF-16 input, separator auto | named-utf16.csv | --sep auto --header --row-names
decimal commas | semicolon.csv | --sep ; --decimal-comma
strict, NA | strict-na.csv | --header --strict
missing field | ragged.txt |
number beyond double | overflow.txt |
zero column | zero-column.txt |
late stop in the walk | late-stop.txt |
late stop in the walk, fast, top 5 | late-stop.txt | --fast --top 5 -j 2
late stop in the column phase | column-stop.txt |
large-output notice, stop at the first triple | wide.txt |
large-output notice, tsv | wide.txt | --format tsv
missing input | none |
EOF
}
trim() { echo "$1" | sed 's/^ *//; s/ *$//'; }
cases >"$work/cases"
n=0
while IFS='|' read -r label input options; do
  n=$((n + 1))
  label=$(trim "$label")
  # shellcheck disable=SC2086  # options are words
  run_both "case$n" "$(trim "$input")" $options
  check "command line: $label, the same bytes as on this host" same_folders "case$n"
done <"$work/cases"

# The comparison sees a difference of one bit, and a file in one folder only.
mkdir -p "$work/host/flip" "$work/arm64/flip" "$work/host/extra" "$work/arm64/extra"
printf '0.5\r\n' >"$work/host/flip/results.txt"
printf '0.5000000000000001\r\n' >"$work/arm64/flip/results.txt"
printf 'x' >"$work/host/extra/results.txt"
differences_seen() { ! same_folders flip >/dev/null && ! same_folders extra >/dev/null; }
check "comparison: one ulp and a missing file are differences" differences_seen

echo "arm64: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

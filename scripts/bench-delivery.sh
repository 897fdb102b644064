#!/usr/bin/env bash
# bench-delivery.sh: times, under Wine, the updater's delivery of an update
# against the delivery it replaced, side by side in one run:
#   copy-compare   the former delivery: the shell's copy straight into the
#                  destination, then every delivered byte compared with the
#                  update's
#   staged         today's delivery, unsigned: the checks of the way, the
#                  files in use and the free space, the shell's copy into the
#                  staging folder, the same comparison there, the switch by
#                  the journal's moves
#   staged-signed  the same with update.sig's manifest: every staged file
#                  hashed once and compared with it instead
# and the check of the update's files the signed updater makes before its
# dialog (each file hashed once). For 1 GiB in 1 000 files and for one file
# of 1 GiB; from a warm page cache, and from a cold one when this user may
# drop it (root writing /proc/sys/vm/drop_caches), else "not measured".
# Each figure is the median of its runs; the modes take turns in an order
# that changes from one round to the next, and each run starts after a file
# of 1.25 GiB was written and removed (below). Each run also tells its
# parts (the former delivery: copy, comparison; the staged one: staging,
# check, switch, end). Then the parts alone, from a warm cache: the checks
# before the copy, the shell's copy into a plain folder and into one with
# the staging folder's permissions, the comparison, the switch with its
# moves and permissions, the same files moved by bare renames, the update's
# files hashed by one thread and by two, SHA-256 in memory; and, for scale,
# OpenSSL's SHA-256 on this CPU natively.
# Prints Markdown tables: the deliveries with the ratios and whether their
# goals are met, the parts of the same runs, the parts alone.
#
#   BENCH_WARM_RUNS  runs of each mode from a warm cache (default 5, at least 3)
#   BENCH_COLD_RUNS  runs of each mode from a cold cache (default 3, at least 2)
#   BENCH_SHAPES     the updates, each FILESxBYTES (bytes of each file;
#                    default "1000x1073742 1x1073741824")
#
# Needs 4.7 GB free below build/bench; takes about half an hour. The
# 64-bit build runs under 64-bit Wine in the prefix build/bench/wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [ -z "${BENCH_HAS_DISPLAY:-}" ]; then
  BENCH_HAS_DISPLAY=1 exec bash scripts/with-display.sh bash "$0" "$@"
fi

warm_runs=${BENCH_WARM_RUNS:-5}
cold_runs=${BENCH_COLD_RUNS:-3}
[ "$warm_runs" -ge 3 ] && [ "$cold_runs" -ge 2 ] ||
  { echo "bench-delivery.sh: at least 3 warm and 2 cold runs" >&2; exit 2; }

cmake --preset bench-windows64 >/dev/null
cmake --build build/bench-windows64 -j2 --target delivery_timing >/dev/null

mkdir -p build/bench
need=4700000000  # the update, its installed copy, one delivery: 3 GiB; 1.25 GiB to prime
free=$(df -B1 --output=avail build/bench | tail -n1 | tr -d ' ')
if [ "$free" -lt "$need" ]; then
  echo "bench-delivery.sh: $free bytes free below build/bench, $need needed" >&2
  exit 1
fi

work=$repo/build/bench/delivery
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
root="Z:${work//\//\\}"
# In a Wine virtual desktop, as the end-to-end tests run: without a window
# manager Wine waits 2 s for each closed top-level window to be withdrawn,
# which no user's screen does.
run() {
  WINE_DESKTOP=bench,800x600 WINEPREFIX=$repo/build/bench/wine64 bash cmake/wine-run.sh \
      build/bench-windows64/bin/delivery_timing.exe "$@" | tr -d '\r'
}
drop() { sync && { echo 3 > /proc/sys/vm/drop_caches; } 2>/dev/null; }
# In this virtual machine, writing a GiB into the page cache takes about
# 0.7 s longer when no file was removed just before (dd of 1 GiB: 0.9 s
# after a pause, 0.25 s right after a GiB was removed): pages freed a while
# ago are taken back by the host and must be faulted in again. A run that
# followed one that wrote and removed a GiB would gain that over one that
# followed a run that only read. So each run starts right after a file
# somewhat larger than a delivery was written and removed.
prime() {
  dd if=/dev/zero of="$work/prime" bs=1M count=1280 status=none
  rm -f "$work/prime"
}
median() {
  tr ' ' '\n' | grep . | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
secs() { awk -v s="$1" 'BEGIN { printf "%.2f", s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v goal="$2" 'BEGIN { print (r <= goal ? "met" : "**not met**") }'; }

declare -A times
# One timed run of mode from the given cache ("warm" or "cold"); its seconds
# are kept under shape,cache,mode. Each run starts with nothing left to
# write back from the one before.
timed() {
  local shape=$1 cache=$2 mode=$3 line
  if [ "$cache" = cold ]; then drop; else sync; fi
  prime
  line=$(run "$mode" "$root") || { echo "  $cache: $line" >&2; exit 1; }
  echo "  $cache: $line"
  set -- $line
  times[$shape,$cache,$mode]+=" $2"
  # The parts a mode names in brackets, "(copy 4.02 s, comparison 1.13 s)",
  # under shape,cache,mode:part.
  local name value
  while read -r name value; do
    times[$shape,$cache,$mode:$name]+=" $value"
  done < <(echo "$line" | sed -n 's/^[^(]*(\([^)]*\)).*/\1/p' | tr ',' '\n' |
           sed -n 's/^ *\([a-z]*\) \([0-9.]*\) s$/\1 \2/p')
}

# rounds SHAPE CACHE RUNS MODE...: RUNS rounds of every mode; round 2k
# takes them turned by k, round 2k+1 the same backwards (for three modes,
# six rounds take each order once).
rounds() {
  local shape=$1 cache=$2 n=$3 r i k
  shift 3
  local -a modes=("$@")
  local count=${#modes[@]}
  for ((r = 0; r < n; r++)); do
    for ((i = 0; i < count; i++)); do
      k=$(( (i + r / 2) % count ))
      [ $((r % 2)) = 1 ] && k=$(( count - 1 - k ))
      timed "$shape" "$cache" "${modes[k]}"
    done
  done
}

model=$(lscpu | sed -n 's/^Model name: *//p' | head -n1)
wine_version=$(/usr/lib/wine/wine64 --version 2>/dev/null || wine --version)
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); nproc $(nproc); $model; Linux $(uname -r); $wine_version (64-bit prefix)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
can_drop=no
drop && can_drop=yes

main=(copy-compare staged staged-signed)
parts=(checks shell-copy shell-copy-staging compare swap renames hash-memory hash-two-threads)
read -r -a shapes <<< "${BENCH_SHAPES:-1000x1073742 1x1073741824}"
for shape in "${shapes[@]}"; do
  set -- ${shape/x/ }
  echo "== $1 file(s) of $2 bytes"
  run prep "$root" "$1" "$2"
  for mode in "${parts[@]}" "${main[@]}"; do run "$mode" "$root" >/dev/null; done  # the first round is not kept
  rounds "$shape" warm "$warm_runs" "${main[@]}"
  rounds "$shape" warm "$warm_runs" signed-precheck
  if [ "$can_drop" = yes ]; then
    rounds "$shape" cold "$cold_runs" "${main[@]}"
    rounds "$shape" cold "$cold_runs" signed-precheck
  fi
  rounds "$shape" warm 3 "${parts[@]}"
  run clear "$root"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
native_sha=
if command -v openssl >/dev/null 2>&1; then
  # "sha256  1710806.71k": thousands of bytes a second in 64 KiB pieces.
  native_sha=$(openssl speed -evp sha256 -bytes 65536 -seconds 3 2>/dev/null |
               awk '$1 == "sha256" { sub(/k$/, "", $2); printf "%.0f", $2 / 1000 }')
fi

m() { echo "${times[$1]:-}" | median; }
label() {
  awk -v files="${1%%x*}" -v each="${1#*x}" 'BEGIN {
    total = files * each
    size = total >= 2^30 ? sprintf("%.3g GiB", total / 2^30) : sprintf("%.3g MiB", total / 2^20)
    if (files == 1) print "one file of " size; else print size " in " files " files"
  }'
}
echo
echo "Medians in seconds; each ratio is of two medians of the same run."
echo
echo "| update | page cache | copy and compare | staged | staged, signed | staged / copy and compare (goal ≤ 1.1) | staged, signed / staged (goal ≤ 1.3) | check before the dialog, signed |"
echo "|---|---|---|---|---|---|---|---|"
for shape in "${shapes[@]}"; do
  for cache in warm cold; do
    if [ "$cache" = cold ] && [ "$can_drop" = no ]; then
      echo "| $(label "$shape") | cold | not measured (this user cannot drop the page cache) | | | | | |"
      continue
    fi
    cc=$(m "$shape,$cache,copy-compare")
    st=$(m "$shape,$cache,staged")
    ss=$(m "$shape,$cache,staged-signed")
    pc=$(m "$shape,$cache,signed-precheck")
    r1=$(ratio "$st" "$cc")
    r2=$(ratio "$ss" "$st")
    echo "| $(label "$shape") | $cache | $(secs "$cc") | $(secs "$st") | $(secs "$ss") |" \
         "$r1, $(verdict "$r1" 1.1) | $r2, $(verdict "$r2" 1.3) | $(secs "$pc") |"
  done
done
echo
echo "The parts of the same runs, medians in seconds. The former delivery: the"
echo "shell's copy into the destination, then the comparison. The staged one (its"
echo "own fault points tell the times): staging, the checks before the copy and the"
echo "shell's copy into the staging folder; check, the comparison (signed: the"
echo "hashing) of what was staged, the plan, the journal and the first move; switch,"
echo "the other moves, each with the placed file's permissions; end, the journal and"
echo "the emptied folders removed."
echo
echo "| update | page cache | delivery | copy or staging | comparison or check | switch | end |"
echo "|---|---|---|---|---|---|---|"
for shape in "${shapes[@]}"; do
  for cache in warm cold; do
    [ "$cache" = cold ] && [ "$can_drop" = no ] && continue
    p() { secs "$(m "$shape,$cache,$1")"; }
    echo "| $(label "$shape") | $cache | copy and compare | $(p copy-compare:copy) | $(p copy-compare:comparison) | | |"
    for mode in staged staged-signed; do
      echo "| $(label "$shape") | $cache | ${mode/-/, } | $(p "$mode:staging") | $(p "$mode:check") |" \
           "$(p "$mode:switch") | $(p "$mode:end") |"
    done
  done
done
echo
echo "Parts alone, warm cache, medians in seconds: the checks before the copy (the"
echo "way, the item, a swap left behind, the files in use, the free space, the"
echo "staging folder made); the shell's copy into a plain folder (as the former"
echo "delivery copies) and into one with the staging folder's permissions (as the"
echo "delivery stages); the switch alone (plan, journal and moves with their checks"
echo "for links, each placed file's permissions, end) and the same files moved by"
echo "bare renames; the comparison of the update with a copy; the hashing of the"
echo "update's files (the check before the dialog: each byte hashed once, as the"
echo "signed delivery hashes the staged copy), by one thread and by two; SHA-256 in"
echo "memory by Wine's CNG, in the delivery's 64 KiB pieces."
echo
echo "| update | checks | shell's copy, plain folder | shell's copy, staging folder | switch | of it: moves | of it: permissions | bare renames | comparison | hashing | hashing, two threads | SHA-256 in memory |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for shape in "${shapes[@]}"; do
  w() { secs "$(m "$shape,warm,$1")"; }
  rate=$(awk -v s="$(m "$shape,warm,hash-memory")" 'BEGIN { printf "%.0f MB/s", 268435456 / s / 1e6 }')
  echo "| $(label "$shape") | $(w checks) | $(w shell-copy) | $(w shell-copy-staging) | $(w swap) |" \
       "$(w swap:moves) | $(w swap:permissions) | $(w renames) | $(w compare) | $(w signed-precheck) |" \
       "$(w hash-two-threads) | $rate |"
done
if [ -n "$native_sha" ]; then
  echo
  echo "For scale: OpenSSL's SHA-256 on this CPU, natively, 64 KiB pieces: $native_sha MB/s."
fi
echo
echo "Every run, in seconds:"
for key in $(printf '%s\n' "${!times[@]}" | sort); do
  echo "  $key:${times[$key]}"
done

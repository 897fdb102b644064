#!/usr/bin/env bash
# pak_interrupt_bench.sh: how long pak create --compress takes to stop after
# Ctrl-C (SIGINT), for one large file and for many files of the size the
# compressing threads take whole. The goal is half a second.
#
# usage: pak_interrupt_bench.sh PAK   (a native build of pak)
# Prints one line per case; exit 1 when a case missed the goal.
set -u
PAK=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/pak_interrupt.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
head -c 100M /dev/urandom >big.bin
mkdir many && for i in $(seq 1 64); do head -c 4M /dev/urandom >"many/f$i.bin"; done
missed=0
for input in big.bin many; do
  for run in 1 2 3; do
    rm -f x.pak*
    "$PAK" create --quiet --compress --level 9 x.pak "$input" 2>/dev/null &
    pid=$!
    sleep 0.5
    start=$(date +%s%N)
    if ! kill -INT $pid 2>/dev/null; then
      wait $pid
      echo "$input run $run: pak had finished before the signal; not measured (a faster machine needs a larger input)"
      missed=1
      continue
    fi
    wait $pid
    ms=$((($(date +%s%N) - start) / 1000000))
    left=$(ls x.pak* 2>/dev/null | tr '\n' ' ')
    echo "$input run $run: stopped in $ms ms${left:+, left $left}"
    [ "$ms" -le 500 ] && [ -z "$left" ] || missed=1
  done
done
exit $missed

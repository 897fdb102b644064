# cli_common.sh: sourced by the command-line test scripts. Reads their
# options and operands, makes and enters a work folder that is removed at
# the end, and gives them fail().
#
# options: [--runner CMD | --emulator CMD] [--ascii] PAK FIXTURE
#   --runner CMD    runs every program as CMD PROGRAM ARGS under a Wine
#                   wrapper (the tool then speaks code page 932)
#   --emulator CMD  runs every program as CMD PROGRAM ARGS, a Linux program
#                   under an emulator (e.g. qemu-i386 for the 32-bit build)
#   --ascii         only ASCII on the command line (the ANSI command line of
#                   a Windows program); Japanese texts still come from files
# Sets runner (array), wine (0/1), ascii (0/1), PAK, FIXTURE, work, failures.
# usage: source cli_common.sh NAME "$@"   (NAME names the work folder)
cli_name=$1; shift
runner=()
wine=0
ascii=0
while [ $# -gt 2 ]; do
  case "$1" in
    --runner) runner=("$2"); wine=1; shift 2 ;;
    --emulator) runner=("$2"); shift 2 ;;
    --ascii) ascii=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -eq 2 ] || { echo "usage: $0 [--runner CMD | --emulator CMD] [--ascii] PAK FIXTURE" >&2; exit 2; }
PAK=$(realpath "$1")
FIXTURE=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/$cli_name.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What the tests of pak's signing commands share.
# to_utf8: pak's output as UTF-8 (pak.exe under Wine writes code page 932
# and CR LF).
to_utf8() { if [ "$wine" = 1 ]; then iconv -f CP932 -t UTF-8 | tr -d '\r'; else cat; fi; }
# run OUT EXPECTED PROGRAM-AND-ARGS...: runs in the current folder; the output
# (UTF-8) in OUT, standard error in OUT.err.
run() {
  local out=$1 expected=$2; shift 2
  "$@" >"$out.raw" 2>"$out.err"
  local status=$?
  to_utf8 <"$out.raw" >"$out"
  [ "$status" -eq "$expected" ] ||
    fail "$out: $*: status $status, expected $expected: $(head -c 300 "$out.err") $(head -c 600 "$out")"
}
pak() { "${runner[@]}" "$PAK" "$@"; }
# has FILE TEXT...: each TEXT occurs in FILE.
has() {
  local file=$1; shift
  for t in "$@"; do grep -qF -- "$t" "$file" || fail "$file lacks '$t': $(cat "$file" "$file.err" 2>/dev/null | head -c 800)"; done
}

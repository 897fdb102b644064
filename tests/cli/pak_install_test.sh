#!/usr/bin/env bash
# pak_install_test.sh BUILD_DIR: cmake --install of a Linux build into a
# fresh prefix puts pak, its manual page and its bash completion where
# Linux tools have them, and the page and the completion hold every command
# and every option that pak's own help (the parser's table) names: each
# command's options in that command's part of the page, and offered by the
# completion after that command. What the completion offers for values,
# operands and entries is pak_completion_test.sh's.
set -uo pipefail
build=$(realpath "${1:?usage: pak_install_test.sh BUILD_DIR}")
work=$(mktemp -d "${TMPDIR:-/tmp}/pak-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
pak=$prefix/bin/pak
man=$prefix/share/man/man1/pak.1
completion=$prefix/share/bash-completion/completions/pak
for f in "$pak" "$man" "$completion" "$prefix/share/doc/pak/publisher-guide.md"; do
  [ -f "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
[ -x "$pak" ] || { fail "bin/pak is no program"; exit 1; }
"$pak" --version | grep -qx 'pak [0-9.]*' || fail "the installed pak does not run: $("$pak" --version 2>&1)"

# The commands and their options, as pak's help prints them.
overview=$("$pak" help)
mapfile -t commands < <(sed -n 's/^  pak \([a-z]*\).*/\1/p' <<< "$overview")
[ "${#commands[@]}" -ge 6 ] || fail "pak help lists only ${#commands[@]} commands"
options_of() {  # the "--name" words of a help section: Options: or Options of every command:
  awk -v want="$2" '/^Options/ { inside = ($0 == want) } inside && /^  --/ { print $1 }' <<< "$1"
}
# Neither hidden word is in the help.
grep -q -- '--generate' <<< "$overview" && fail "pak help shows the hidden words"

# The page renders without a warning from groff, and every option of
# every command is in that command's part of it.
if warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1) && [ -z "$warnings" ]; then :; else
  fail "groff warns about pak.1: $warnings"
fi
page=$(groff -man -Tutf8 -rLL=250n -P-cbou "$man" 2>/dev/null)
section_of() {  # the rendered text of "pak COMMAND" under COMMANDS
  awk -v head="   pak $1" '
    /^[A-Z]/ { inside = 0 }
    /^   pak / { inside = ($0 == head) ; next }
    inside' <<< "$page"
}
common_page=$(awk '/^[A-Z]/ { inside = ($0 == "OPTIONS OF EVERY COMMAND") ; next } inside' <<< "$page")

# The completion, sourced into this shell: what it offers for a line.
complete() { :; }  # the script's own "complete" call needs an interactive shell
compopt() { :; }
# shellcheck disable=SC1090
source "$completion"
offered() {  # offered WORD...: the completion of the last word of "pak WORD..."
  COMP_WORDS=(pak "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _pak_complete
  printf '%s\n' "${COMPREPLY[@]}"
}
first=$(offered "")
checked=0
for c in "${commands[@]}"; do
  grep -qx "$c" <<< "$first" || fail "completion: command $c not offered after pak"
  grep -qx "$c" <<< "$(offered help "")" || fail "completion: command $c not offered after pak help"
  grep -q "^       pak $c" <<< "$(awk '/^SYNOPSIS/ { s = 1; next } /^[A-Z]/ { s = 0 } s' <<< "$page")" ||
    fail "pak.1: no synopsis of pak $c"
  help=$("$pak" help "$c")
  text=$(section_of "$c")
  [ -n "$text" ] || { fail "pak.1: no part for pak $c"; continue; }
  after=$(offered "$c" --)
  for o in $(options_of "$help" "Options:"); do
    grep -qE -- "(^|[ ,])$o( |,|$)" <<< "$text" || fail "pak.1: pak $c: option $o missing"
    grep -qx -- "$o" <<< "$after" || fail "completion: pak $c: option $o not offered"
    checked=$((checked + 1))
  done
  for o in $(options_of "$help" "Options of every command:"); do
    grep -qE -- "(^|[ ,])$o( |,|$)" <<< "$common_page" || fail "pak.1: common option $o missing"
    grep -qx -- "$o" <<< "$after" || fail "completion: pak $c: option $o not offered"
    checked=$((checked + 1))
  done
done
[ "$checked" -gt 0 ] || fail "no option was found in pak's help"

# The page says which version it documents.
grep -q "^\.TH PAK 1 .*\"pak $("$pak" --version | cut -d' ' -f2)\"" "$man" ||
  fail "pak.1 does not name the version pak --version prints"

if [ "$failures" -ne 0 ]; then
  echo "pak_install_test: $failures failures" >&2
  exit 1
fi
echo "pak_install_test: ok (${#commands[@]} commands, $checked options in the page and the completion)"

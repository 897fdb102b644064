#!/usr/bin/env bash
# pak_completion_test.sh PAK COMPLETION: pak's bash completion (the script
# pak writes from its command table) in a real bash with bash-completion
# loaded, on files, folders and an archive made here. First the completion
# function is called with the words of a line as bash hands them over
# (COMP_WORDS, COMP_CWORD, COMP_LINE, COMP_POINT): what it offers (COMPREPLY)
# and what it tells bash to do with it (compopt). Then an interactive bash in
# tmux takes Tab on typed lines, where readline itself splits the words at
# "=", removes the user's quoting and quotes the name it puts on the line.
set -uo pipefail
pak=$(realpath "${1:?usage: pak_completion_test.sh PAK COMPLETION}")
completion=$(realpath "${2:?usage: pak_completion_test.sh PAK COMPLETION}")
bash_completion=/usr/share/bash-completion/bash_completion
for f in "$bash_completion" "$(command -v tmux)"; do
  [ -f "$f" ] || { echo "FAIL: ${f:-tmux} is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/pak-completion.XXXXXX")
tmux_socket=$work/tmux.socket
trap 'tmux -S "$tmux_socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The files the lines complete: a folder with a blank in its name, keys, an
# update folder, an archive with a blank in an entry's name and entries in
# folders, a copy of it inside the folder with the blank, a file that is
# no archive.
cd "$work" || exit 1
mkdir -p "my keys" update src/data/sub "src/my docs"
: >"my keys/pub key.pem"
: >publisher.key
: >publisher.pub
printf 'r' >"src/Read me.txt"
printf 'a' >src/data/a.txt
printf 'b' >src/data/sub/b.txt
printf 'x' >"src/my docs/x.txt"
(cd src && "$pak" create -q ../a.pak .) || { echo "FAIL: pak create" >&2; exit 1; }
rm -rf src
cp a.pak "my keys/b.pak"
printf 'not a pak' >bad.pak

# --- The completion function, called as bash calls it

# "pak" on the line is this pak: the completion runs it to list an archive.
PATH=$(dirname "$pak"):$PATH

# bash-completion and pak's completion, sourced as an interactive shell
# would; compopt (which works only while bash completes) writes down what it
# was told instead: "filenames" for -o filenames, "-default" for +o default.
# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1090
source "$completion"
complete -p pak >/dev/null 2>&1 || fail "the completion script registers nothing for pak"
told=()
compopt() {
  while [ $# -gt 1 ]; do
    case $1 in
      -o) told+=("$2") ;;
      +o) told+=("-$2") ;;
    esac
    shift 2
  done
}
# sorted SEPARATOR WORD...: the words in byte order, each once.
sorted() {
  local separator=$1
  shift
  [ $# -eq 0 ] || printf '%s\n' "$@" | LC_ALL=C sort -u | paste -sd'\t' | sed "s/\t/$separator/g"
}

# offer TOLD EXPECTED WORD...: completing the last word of "pak WORD..."
# offers EXPECTED (the names in byte order, " | " between them) and tells
# bash TOLD ("-": nothing). The words are as bash splits a line: "=" and
# ">" are words of their own, and quotes stay as typed.
offer() {
  local want_told=$1 expected=$2 got got_told
  shift 2
  COMP_WORDS=(pak "$@")
  COMP_CWORD=$#
  COMP_LINE="pak $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  told=()
  _pak_complete pak "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(sorted ' | ' "${COMPREPLY[@]}")
  got_told=$(sorted ' ' "${told[@]}")
  [ "$got" = "$expected" ] || fail "pak $*: offered '$got', expected '$expected'"
  [ "${got_told:--}" = "$want_told" ] || fail "pak $*: told bash '${got_told:--}', expected '$want_told'"
}

files='a.pak | bad.pak | my keys | publisher.key | publisher.pub | update'
entries='Read me.txt | data/ | my docs/'
#     told                 offered                              the words after pak
# The commands and options.
offer -                    'create'                             cr
offer -                    '--version'                          --vers
offer -                    'cat | certify | check | create | extract | keygen | list | sign | test'  help ''
offer -default             ''                                   help create ''
offer -                    '--level'                            create x.pak --le
offer -                    '--compress'                         create x.pak data --com
offer -                    '-C'                                 extract a.pak -C
# A value of the user's own gets nothing, in either form.
offer -default             ''                                   create --level ''
offer -default             ''                                   create --key-block ''
offer -default             ''                                   create --level = ''
offer -default             ''                                   create --exclude = '*'
# Files and folders after an option whose value is a path, as --opt PATH
# and as --opt=PATH (bash makes "=" a word of its own).
offer filenames            'publisher.key | publisher.pub'     check --key pub
offer filenames            'publisher.key | publisher.pub'     check --key = pub
offer filenames            "$files"                             check --key =
offer filenames            'publisher.key | publisher.pub'     sign --key pub
offer filenames            'publisher.key | publisher.pub'     sign update --key pub
offer filenames            'publisher.key | publisher.pub'     sign --passphrase-file pub
offer filenames            'publisher.key | publisher.pub'     sign --signature = pub
offer filenames            'publisher.key | publisher.pub'     sign --manifest-only --output pub
offer -                    '--manifest-only'                    sign --manifest
offer filenames            'publisher.key | publisher.pub'     sign --cert pub
offer filenames            'publisher.key | publisher.pub'     certify --root pub
offer -default             ''                                   certify --expires ''
offer filenames            'publisher.key | publisher.pub'     certify --root publisher.key --expires 2030-01-01 pub
offer filenames            'my keys/b.pak | my keys/pub key.pem'  check --key 'my keys/'
# A folder's name stays whole whatever blanks it holds; only folders where
# the value is a folder.
offer filenames            'my keys'                            check --key my
offer filenames            'my keys'                            check --against my
offer filenames            'my keys | update'                   check --against ''
offer filenames            'my keys | update'                   check --json --against = ''
offer filenames            'my keys'                            extract -C my
offer filenames            'my keys'                            extract --directory = my
offer filenames            'my keys'                            extract a.pak --directory my
# Operands: files, or folders where the operand is a folder.
offer filenames            "$files"                             list ''
offer filenames            'a.pak'                              create x.pak a.
offer filenames            'my keys | update'                   check ''
offer filenames            'my keys | update'                   sign --key publisher.key ''
offer filenames            'publisher.key | publisher.pub'     keygen pub
offer -default             ''                                   list a.pak ''
offer filenames            "$files"                             cat a.pak Read '>' ''
# The entries of the archive after cat ARCHIVE and extract ARCHIVE, with /
# between folders, a folder once, a blank kept in a name.
offer '-default filenames' "$entries"                           cat a.pak ''
offer '-default filenames' 'Read me.txt'                        cat a.pak R
offer '-default filenames' 'Read me.txt'                        cat a.pak 'Read\ m'
offer '-default filenames' 'Read me.txt'                        cat a.pak '"Read m'
offer '-default filenames' 'data/a.txt | data/sub/'             cat a.pak data/
offer '-default filenames nospace' 'data/sub/'                  cat a.pak data/s
offer '-default filenames' 'data/sub/b.txt'                     cat a.pak data/sub/
offer '-default filenames' 'Read me.txt'                        cat 'my\ keys/b.pak' R
offer '-default filenames' 'Read me.txt'                        cat "'my keys/b.pak'" R
offer '-default filenames' "$entries"                           extract a.pak ''
offer '-default filenames nospace' 'my docs/'                   extract a.pak data/a.txt my
offer '-default filenames' "$entries"                           extract -C out a.pak ''
offer '-default filenames nospace' 'data/'                      extract a.pak -C out d
offer '-default filenames nospace' 'data/'                      extract --directory = out a.pak d
offer '-default filenames' 'Read me.txt'                        extract --keep -- a.pak R
offer -default             ''                                   cat bad.pak ''
offer -default             ''                                   cat missing.pak ''
offer -default             ''                                   cat a.pak 'Read me.txt' ''
offer filenames            "$files"                             cat ''

# --- An interactive bash: what Tab puts on the line

cat >"$work/rc" <<EOF
PS1='\$ '
cd "$work"
source "$bash_completion"
source "$completion"
echo ready
EOF
tmux -S "$tmux_socket" -f /dev/null new-session -d -s completion -x 200 -y 40 \
  env -i HOME="$work" TERM=screen PATH="$(dirname "$pak"):/usr/bin:/bin" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
  INPUTRC=/dev/null bash --noprofile --rcfile "$work/rc" -i 2>/dev/null
# The line up to the cursor, once it is EXPECTED or 10 s have passed (a
# loaded machine).
line_becomes() {
  local expected=$1 line= x y
  for _ in $(seq 100); do
    read -r x y < <(tmux -S "$tmux_socket" display-message -p -t completion '#{cursor_x} #{cursor_y}')
    line=$(tmux -S "$tmux_socket" capture-pane -p -N -t completion | sed -n "$((y + 1))p")
    line=${line:0:x}
    [ "$line" = "$expected" ] && return 0
    sleep 0.1
  done
  echo "$line"
  return 1
}
# tab TYPED EXPECTED: typing TYPED and Tab leaves the line EXPECTED.
tab() {
  local got
  tmux -S "$tmux_socket" send-keys -t completion -l "$1"
  tmux -S "$tmux_socket" send-keys -t completion Tab
  got=$(line_becomes "\$ $2") || fail "interactive: '$1' and Tab gave '$got', expected '\$ $2'"
  tmux -S "$tmux_socket" send-keys -t completion C-u
  line_becomes '$ ' >/dev/null || fail "interactive: the line was not cleared after '$1'"
}
ready=0
for _ in $(seq 300); do
  if tmux -S "$tmux_socket" capture-pane -p -t completion 2>/dev/null | grep -qx ready; then ready=1; break; fi
  sleep 0.1
done
if [ "$ready" = 1 ]; then
  #   typed                                    the line after Tab
  tab 'pak check --key my'                     'pak check --key my\ keys/'
  tab 'pak check --key=my'                     'pak check --key=my\ keys/'
  tab 'pak check --key my\ keys/pu'            'pak check --key my\ keys/pub\ key.pem '
  tab 'pak check --key "my keys/pu'            'pak check --key "my keys/pub key.pem" '
  tab 'pak check --against "my k'              'pak check --against "my keys"/'
  tab 'pak extract -C my'                      'pak extract -C my\ keys/'
  tab 'pak cat a.pak Re'                       'pak cat a.pak Read\ me.txt '
  tab 'pak cat my\ keys/b.pak Read\ m'         'pak cat my\ keys/b.pak Read\ me.txt '
  tab 'pak extract a.pak my'                   'pak extract a.pak my\ docs/'
  tab 'pak extract a.pak data/su'              'pak extract a.pak data/sub/'
  tab 'pak extract a.pak data/sub/'            'pak extract a.pak data/sub/b.txt '
else
  fail "the interactive bash did not start: $(tmux -S "$tmux_socket" capture-pane -p -t completion 2>&1 | tail -n 5)"
fi

if [ "$failures" -ne 0 ]; then
  echo "pak_completion_test: $failures failures" >&2
  exit 1
fi
echo "pak_completion_test: ok"

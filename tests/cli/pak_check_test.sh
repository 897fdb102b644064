#!/usr/bin/env bash
# pak_check_test.sh: pak check on update folders made here: update.ini loose
# and in archives of every version, stored and compressed; shadowed copies;
# every item status; every warning; the exit statuses; the JSON members.
#
# usage: pak_check_test.sh [--runner CMD | --emulator CMD] [--ascii] PAK FIXTURE
# (the options are cli_common.sh's)
# Exit code 0 when every check passed.
set -u

source "$(dirname "$0")/cli_common.sh" pak_check "$@"

# The tool under Wine prints code page 932 and CR LF; natively UTF-8.
to_utf8() { if [ "$wine" = 1 ]; then iconv -f CP932 -t UTF-8 | tr -d '\r'; else cat; fi; }

# check CASE EXPECTED_STATUS ARGS...: runs pak check ARGS in folder CASE;
# the report (as UTF-8) lands in CASE.out, standard error in CASE.err.
check() {
  local name=$1 expected=$2; shift 2
  (cd "$name" && "${runner[@]}" "$PAK" check "$@") >"$name.raw" 2>"$name.err"
  local status=$?
  to_utf8 <"$name.raw" >"$name.out"
  if [ "$status" -ne "$expected" ]; then
    fail "$name: pak check $*: status $status, expected $expected: $(head -c 400 "$name.err") $(head -c 600 "$name.out")"
  fi
}

# has CASE TEXT...: each TEXT occurs in the report of CASE.
has() {
  local name=$1; shift
  local t
  for t in "$@"; do
    grep -qF -- "$t" "$name.out" || fail "$name: report lacks '$t': $(cat "$name.out")"
  done
}
lacks() {
  local name=$1; shift
  local t
  for t in "$@"; do
    ! grep -qF -- "$t" "$name.out" || fail "$name: report should not hold '$t'"
  done
}

# profile FOLDER LINES...: writes FOLDER/update.ini in code page 932, CR LF.
profile() {
  local dir=$1; shift
  mkdir -p "$dir"
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP932 >"$dir/update.ini"
}

# pak_create FOLDER ARCHIVE ARGS... PATHS: runs pak create inside FOLDER.
pak_create() {
  local dir=$1; shift
  (cd "$dir" && "${runner[@]}" "$PAK" create "$@") >/dev/null 2>&1 || fail "$dir: pak create $*"
}

# json_check CASE PYTHON: the JSON report of CASE, parsed, checked by the
# Python expression (d is the object).
json_check() {
  local name=$1 expr=$2
  python3 - "$name.raw" "$expr" <<'EOF' || fail "$name: JSON check failed: $expr: $(head -c 800 "$name.raw")"
import json, sys
raw = open(sys.argv[1], 'rb').read()
d = json.loads(raw.decode('utf-8'))
members = list(d.keys())[:6]
assert members == ['source', 'shadowed', 'settings', 'items', 'warnings', 'ok'], members
assert d['source'] is None or list(d['settings'].keys()) == ['GUID', 'SubDir', 'Title', 'Version', 'file']
assert eval(sys.argv[2]), sys.argv[2]
EOF
}

# --- every item status, from a loose profile: a file, a folder (its size is
# the sum of its files), a missing item, a wildcard, an absolute path, a
# path too long for the shell's copy, blanks that belong to an item, and a
# path that climbs out of the update folder.
long=$(printf 'x%.0s' $(seq 1 250))
mkdir -p items/data/sub
printf 'hello' >items/readme.txt
printf '12345' >items/data/a.bin
printf 'xy' >items/data/sub/b.bin
profile items '[update]' 'GUID=Example' 'Title=製品' 'Version=2.0' 'SubDir=Data' \
  "file=data;readme.txt;;missing.txt;*.txt;C:\\Shared\\common.dat;$long; readme.txt;..\\readme.txt"
check items 1
has items "update.ini: the loose file" "GUID     Example" "Title    製品" "Version  2.0" \
  "SubDir   Data" "folder    data  (2 files, 7 bytes)" "file      readme.txt  (5 bytes)" \
  "missing   missing.txt" "wildcard  *.txt" 'absolute  C:\Shared\common.dat' "too-long  $long" \
  "missing    readme.txt" "not-plain ..\\readme.txt" "not ok: 6 errors"
lacks items "(default)"
check items 1 --json
json_check items "d['source'] == {'kind': 'loose', 'archive': None, 'entry': None} and d['shadowed'] == [] \
  and d['ok'] is False and [i['status'] for i in d['items']] == \
  ['folder', 'file', 'missing', 'wildcard', 'absolute', 'too-long', 'missing', 'not-plain'] \
  and d['items'][0]['bytes'] == 7 and d['items'][1]['bytes'] == 5 and d['items'][2]['bytes'] is None \
  and d['items'][6]['item'] == ' readme.txt' and d['settings']['Title'] == {'value': '製品', 'default': False}"

# --- everything delivered: status 0; defaults are marked as such.
mkdir -p good
printf 'x' >good/a.txt
profile good '[UPDATE]' 'guid=Product' 'file=a.txt'
check good 0
has good "ok: 0 errors, 0 warnings" "Title    アップデート  (default)" "Version  1.01  (default)" \
  "SubDir   (unset)  (default)" "GUID     Product"
lacks good "GUID     Product  (default)"
check good 0 --strict
# --quiet drops the summary line, as its help says, and nothing else.
for q in -q --quiet; do
  check good 0 "$q"
  has good "items:" "GUID     Product"
  lacks good "ok: 0 errors"
done
check items 1 -q
has items "error: item \"missing.txt\" does not exist"
lacks items "not ok:"
check good 0 --json
json_check good "d['ok'] is True and d['settings']['Version'] == {'value': '1.01', 'default': True} \
  and d['settings']['Title']['value'] == 'アップデート' and d['warnings'] == []"
# The folder as an argument instead of the current folder.
check . 0 good
(cd good && "${runner[@]}" "$PAK" check --json . >../dot.raw 2>/dev/null) || fail "check --json . failed"
json_check dot "d['ok'] is True"

# --- update.ini inside archives of every version, stored and compressed,
# with a shadowed copy in an archive that sorts later and another entry
# whose name begins with update.ini in the same archive.
for v in 0 1 2 3; do
  for c in stored compressed; do
    [ $v -eq 0 ] && [ $c = compressed ] && continue
    name=v$v-$c
    mkdir -p "$name/src" "$name/old"
    printf 'x' >"$name/payload.bin"
    profile "$name/src" '[update]' "GUID=V$v" 'file=payload.bin'
    cp "$name/src/update.ini" "$name/src/update.ini.bak"
    profile "$name/old" '[update]' 'GUID=Old' 'file=gone.bin'
    flags=(--version $v)
    [ $c = compressed ] && flags+=(--compress)
    pak_create "$name/src" "${flags[@]}" ../a.pak update.ini update.ini.bak
    pak_create "$name/old" "${flags[@]}" ../b.pak update.ini
    rm -rf "$name/src" "$name/old"
    check "$name" 0
    has "$name" "update.ini: entry update.ini of a.pak" "also (not read): entry update.ini.bak of a.pak" \
      "also (not read): entry update.ini of b.pak" "GUID     V$v" "file      payload.bin  (1 bytes)"
    check "$name" 0 --json
    json_check "$name" "d['source'] == {'kind': 'archive', 'archive': 'a.pak', 'entry': 'update.ini'} \
      and d['shadowed'] == [{'archive': 'a.pak', 'entry': 'update.ini.bak'}, {'archive': 'b.pak', 'entry': 'update.ini'}] \
      and d['settings']['GUID']['value'] == 'V$v'"
  done
done

# --- a loose update.ini shadows every archived one.
mkdir -p loose-wins/src
printf 'x' >loose-wins/a.txt
profile loose-wins/src '[update]' 'GUID=Archived' 'file=a.txt'
pak_create loose-wins/src ../data.pak update.ini
rm -rf loose-wins/src
profile loose-wins '[update]' 'GUID=Loose' 'file=a.txt'
check loose-wins 0
has loose-wins "update.ini: the loose file" "also (not read): entry update.ini of data.pak" "GUID     Loose"

# --- the archives in Windows' order: a_1.pak before a1.pak, a.pak before
# a-b.pak (a byte order would take the other one).
for pair in "a_1 a1" "a a-b"; do
  set -- $pair
  dir=order-$1
  mkdir -p "$dir/s1" "$dir/s2"
  printf 'x' >"$dir/f.txt"
  profile "$dir/s1" '[update]' "GUID=$1" 'file=f.txt'
  profile "$dir/s2" '[update]' "GUID=$2" 'file=f.txt'
  pak_create "$dir/s1" "../$1.pak" update.ini
  pak_create "$dir/s2" "../$2.pak" update.ini
  rm -rf "$dir/s1" "$dir/s2"
  check "$dir" 0
  has "$dir" "update.ini: entry update.ini of $1.pak" "GUID     $1" "also (not read): entry update.ini of $2.pak"
done

# --- every warning the profile can earn, one folder each: the text it
# must hold and the status with and without --strict.
warn_case() {
  local name=$1 expect=$2; shift 2
  mkdir -p "$name"
  printf 'x' >"$name/a.txt"
  profile "$name" "$@"
  check "$name" 0
  has "$name" "$expect"
  check "$name" 1 --strict
  check "$name" 0 --json
  json_check "$name" "d['ok'] is True and any('$expect' in w for w in d['warnings'])"
  check "$name" 1 --json --strict
  json_check "$name" "d['ok'] is False"
}
warn_case w-space-before 'the key is "GUID " with its blanks' '[update]' 'GUID =x' 'GUID=y' 'file=a.txt'
warn_case w-space-around 'the key is " Title " with its blanks' '[update]' 'GUID=x' ' Title = t' 'file=a.txt'
warn_case w-indented-header 'a section header must begin the line' ' [update]' 'GUID=x' 'file=a.txt'
warn_case w-above 'GUID stands above every section header' 'GUID=top' '[update]' 'GUID=x' 'file=a.txt'
warn_case w-outside 'GUID is in section [other], which the updater never reads' \
  '[update]' 'GUID=x' 'file=a.txt' '[other]' 'GUID=y'
warn_case w-empty 'the empty value is passed over, it clears nothing: SubDir keeps' \
  '[update]' 'GUID=x' 'SubDir=' 'file=a.txt'
# \t stands for a TAB, which ends a key as "=" does: GUID\t=x gives GUID.
warn_case w-escaped-tab 'GUID was given on line 2; the reader takes that one' \
  '[update]' 'GUID\t=x' 'GUID=y' 'file=a.txt'
warn_case w-twice 'GUID was given on line 2; the reader takes that one' \
  '[update]' 'GUID=x' 'GUID=y' 'file=a.txt'
warn_case w-no-section 'the profile has no [update] section header' 'GUID=x' 'file=a.txt'
warn_case w-no-guid 'GUID is not set' '[update]' 'file=a.txt'
# \t and \n in a value: the reader makes a TAB (which ends the value) and
# a line feed of them; the warning says what is read and how to write it.
warn_case w-escape-tab 'file is read as "a.txt"' '[update]' 'GUID=x' 'file=a.txt\textures'
check w-escape-tab 0
has w-escape-tab 'line 3 "file=a.txt\textures"' 'write file=a.txt\Textures'
warn_case w-escape-guid 'GUID is read as "x' '[update]' 'GUID=x\ny' 'file=a.txt'
check w-escape-guid 0
has w-escape-guid 'GUID is read as "x\ny"' 'write GUID=x\Ny'
# A line feed in an item, which no name holds: the updater refuses it; the
# item stays on one line of the report.
mkdir -p w-escape-item/data/New
printf 'x' >w-escape-item/a.txt
profile w-escape-item '[update]' 'GUID=x' 'file=a.txt;data\new'
check w-escape-item 1
has w-escape-item 'not-plain data\new' 'file is read as "a.txt;data\new"' 'write file=a.txt;data\New'
! grep -q '^ew' w-escape-item.out || fail "w-escape-item: an item broke the report's line: $(cat w-escape-item.out)"
# Written with the upper-case letters, the same line is read as written.
profile w-escape-item '[update]' 'GUID=x' 'file=a.txt;data\New'
check w-escape-item 0 --strict

# The setting shown is the one the updater reads.
check w-space-before 0
has w-space-before "GUID     y"
check w-above 0
has w-above "GUID     top"
# A header without "]" hides the whole section: nothing is delivered.
mkdir -p w-no-bracket
printf 'x' >w-no-bracket/a.txt
profile w-no-bracket '[update' 'GUID=x' 'file=a.txt'
check w-no-bracket 1
has w-no-bracket 'a section header without "]" names [updat], not [update]' \
  'GUID is in section [updat], which the updater never reads' "GUID     guid  (default)" \
  "error: the file list is empty"

# A file that is no archive is passed over by the updater: a warning.
mkdir -p w-not-pak
printf 'x' >w-not-pak/a.txt
printf 'not an archive at all' >w-not-pak/junk.pak
profile w-not-pak '[update]' 'GUID=x' 'file=a.txt'
check w-not-pak 0
has w-not-pak "warning: archive junk.pak cannot be read"
check w-not-pak 1 --strict

# Two archives whose order Windows may see otherwise (a character the order
# table does not hold) both holding update.ini.
mkdir -p w-order/s
printf 'x' >w-order/a.txt
profile w-order/s '[update]' 'GUID=x' 'file=a.txt'
pak_create w-order/s ../one.pak update.ini
cp w-order/one.pak "w-order/ゞ.pak"
rm -rf w-order/s
check w-order 0
has w-order "may be tried in the other order on Windows"
check w-order 1 --strict

# --- --against INSTALLDIR: each delivered file, its path below the
# destination (SubDir applied), new, changed or same, in a table: the file
# in the update (under upd/), what the installed product holds at its name
# (under inst/, its folders in another case: a name matches whatever its
# case, as on Windows; "-" for nothing) and the status. 表 has a trail
# byte 5C.
rows=(
  "readme.txt|r1|-|-|new|a file item that is not installed"
  "Soft/a.txt|same bytes|data/SOFT/A.TXT|same bytes|same|a file name in another case too"
  "Soft/sub/b.txt|new bytes|data/SOFT/sub/b.txt|old bytes|changed|bytes differ"
  "Soft/sub/c.txt|12|data/SOFT/sub/c.txt|123|changed|sizes differ"
  "Soft/表示.txt|表|data/SOFT/表示.txt|表|same|a trail byte 5C"
  "Soft/new.txt|n|-|-|new|a file the folder did not hold"
)
mkdir -p against/upd against/inst
profile against/upd '[update]' 'GUID={0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}' 'SubDir=Data' \
  'file=readme.txt;Soft'
for row in "${rows[@]}"; do
  IFS='|' read -r from bytes there old status why <<<"$row"
  mkdir -p "against/upd/$(dirname "$from")"
  printf '%s' "$bytes" >"against/upd/$from"
  if [ "$there" != - ]; then
    mkdir -p "against/inst/$(dirname "$there")"
    printf '%s' "$old" >"against/inst/$there"
  fi
done
check against 0 --against inst upd
for row in "${rows[@]}"; do
  IFS='|' read -r from bytes there old status why <<<"$row"
  has against "$(printf '  %-10s Data\\%s' "$status" "${from//\//\\}")"
done
has against "against inst:" "6 files: 2 new, 2 changed, 2 same" "ok: 0 errors, 0 warnings"
check against 0 --json --against inst upd
json_check against "d['against']['folder'] == 'inst' and \
  {f['path']: f['status'] for f in d['against']['files']} == { \
    'Data\\\\readme.txt': 'new', 'Data\\\\Soft\\\\a.txt': 'same', 'Data\\\\Soft\\\\sub\\\\b.txt': 'changed', \
    'Data\\\\Soft\\\\sub\\\\c.txt': 'changed', 'Data\\\\Soft\\\\表示.txt': 'same', 'Data\\\\Soft\\\\new.txt': 'new'} \
  and (d['against']['new'], d['against']['changed'], d['against']['same']) == (2, 2, 2)"
check against 0 --json upd
json_check against "d['against'] is None"
# An installed file that cannot be read: a warning that names it; the exit
# status stays. (Root reads every file: then there is nothing to test.)
chmod 000 against/inst/data/SOFT/sub/b.txt
if ! cat against/inst/data/SOFT/sub/b.txt >/dev/null 2>&1; then
  check against 0 --against inst upd
  has against "  unreadable Data\\Soft\\sub\\b.txt" \
    'warning: installed Data\Soft\sub\b.txt cannot be read'
  check against 1 --strict --against inst upd
fi
chmod 644 against/inst/data/SOFT/sub/b.txt
# A link that leads nowhere cannot be read even by root (natively; Wine
# shows no file there).
if [ "$wine" = 0 ]; then
  ln -s nowhere against/inst/data/SOFT/gone.txt
  printf 'g' >against/upd/Soft/gone.txt
  check against 0 --against inst upd
  has against "  unreadable Data\\Soft\\gone.txt" 'warning: installed Data\Soft\gone.txt cannot be read' \
    "7 files: 2 new, 2 changed, 2 same, 1 unreadable"
  check against 1 --strict --against inst upd
  rm against/inst/data/SOFT/gone.txt against/upd/Soft/gone.txt
fi
check against 2 --against no-such-folder upd
grep -q "no such folder: no-such-folder" against.err || fail "against: $(cat against.err)"

# --- names Windows cannot keep, in a delivered folder, one row each
# ("/" between the fields, as no name holds it): the name made on Linux and
# the text its warning holds (natively; Wine shows such Unix names in its
# own way, so under Wine the row only asks for the warning). The updater
# would report the folder item as not delivered. pak create refuses the
# same names by the same rules.
names=(
  "CON.txt/device name/a reserved device name"
  "lpt1/device name/without an extension"
  "dot./ending in a dot or a space/a trailing dot"
  "space /ending in a dot or a space/a trailing space"
  "a:b.txt/':' in a name/a colon"
  "what?.txt/character not allowed/a question mark"
  "a|b.txt/character not allowed/a bar"
  "a<b>.txt/character not allowed/angle brackets"
  $'ctl\x01.txt/character not allowed/a control character'
  "é.txt/no code page 932 form/text code page 932 cannot hold"
)
for i in "${!names[@]}"; do
  IFS='/' read -r name expect why <<<"${names[$i]}"
  # pak.exe lists names through the ANSI side, where Wine gives é a code
  # page 932 form of its own: there it is a name Windows keeps.
  [ "$wine" = 1 ] && [ "$name" = é.txt ] && continue
  dir=name-$i
  mkdir -p "$dir/Soft"
  printf 'x' >"$dir/Soft/ok.txt"
  printf 'y' >"$dir/Soft/$name"
  profile "$dir" '[update]' 'GUID=x' 'file=Soft'
  check "$dir" 0
  has "$dir" "warning: Windows cannot keep a delivered name as it is"
  check "$dir" 1 --strict
  if [ "$wine" = 0 ]; then
    has "$dir" "$expect"
    (cd "$dir" && "${runner[@]}" "$PAK" create x.pak Soft) >/dev/null 2>"$dir.create" && fail "$dir: pak create stored $why"
    grep -qF "$expect" "$dir.create" || fail "$dir: pak create: $(cat "$dir.create")"
  fi
done
# Names that differ only in case, and a file where another name needs a
# folder: Windows keeps one of them.
mkdir -p name-case/Soft/sub name-case/Soft/Sub name-case/Soft/x
printf 'a' >name-case/Soft/sub/b.txt
printf 'b' >name-case/Soft/Sub/B.TXT
printf 'c' >name-case/Soft/X.txt
printf 'c' >name-case/Soft/x.TXT
profile name-case '[update]' 'GUID=x' 'file=Soft'
check name-case 0
has name-case "the same name twice (the updater tells no case apart)" 'Soft\sub\b.txt' 'Soft\Sub\B.TXT' \
  'Soft\X.txt' 'Soft\x.TXT'
check name-case 1 --strict
# Plain names draw no warning.
lacks good "Windows cannot keep"

# --- a delivered path longer than the shell takes once SubDir, the install
# folder (C:\Program Files (x86)\ and the GUID, or the folder --against
# names) and the updater's work folder are in front.
name150=$(printf 'n%.0s' $(seq 1 150))
name220=$(printf 'm%.0s' $(seq 1 220))
mkdir -p long-path/Soft long-path/inst
for n in $name150 $name220; do printf 'x' >"long-path/Soft/$n"; done
profile long-path '[update]' 'GUID={0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}' 'SubDir=Data' 'file=Soft'
check long-path 0
has long-path "warning: delivered file Data\\Soft\\$name220 makes a path of 306 bytes in C:\\Program Files (x86)\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\ with the updater's work folder (~kvupd.backup\\), more than the 259"
lacks long-path "Soft\\$name150 makes"
# A deep install folder: the shorter name no longer fits either.
deep=inst/$(printf 'd%.0s' $(seq 1 100))
mkdir -p "long-path/$deep"
check long-path 0 --against "$deep"
has long-path "warning: delivered file Data\\Soft\\$name150 makes a path of"

# --- every path below a folder item is measured: a file whose path is too
# long for the shell's copy fails the update as a long item does.
deep=$(printf 'd%.0s' $(seq 1 200))
mkdir -p "too-deep/data/$deep"
printf 'x' >"too-deep/data/$deep/$(printf 'f%.0s' $(seq 1 60)).txt"
printf 'x' >too-deep/data/short.txt
profile too-deep '[update]' 'GUID=x' 'file=data'
check too-deep 1
has too-deep "error: folder \"data\" holds data\\$deep\\fff" "more than the 259 the shell's copy takes" \
  "not ok: 1 error"
lacks too-deep "short.txt"
check too-deep 1 --json
json_check too-deep "d['items'][0]['status'] == 'folder' and len(d['errors']) == 1"

# --- a profile that is not code page 932: UTF-8 with and without a mark,
# UTF-16. Each is named for what it is.
for enc in utf8 utf8-bom utf16; do
  dir=enc-$enc
  mkdir -p "$dir"
  printf 'x' >"$dir/a.txt"
  text=$(printf '[update]\r\nGUID=x\r\nTitle=製品\r\nfile=a.txt\r\n')
  case $enc in
    utf8) printf '%s' "$text" >"$dir/update.ini"; expect='update.ini is UTF-8, not code page 932' ;;
    utf8-bom) printf '\xEF\xBB\xBF%s' "$text" >"$dir/update.ini"; expect='update.ini is UTF-8 with a byte-order mark' ;;
    utf16) printf '%s' "$text" | iconv -f UTF-8 -t UTF-16 >"$dir/update.ini"; expect='update.ini is UTF-16' ;;
  esac
  check "$dir" 1 --strict
  has "$dir" "warning: $expect"
done
# Code page 932 text that happens to hold no UTF-8 is not mistaken for it.
check items 1
lacks items "UTF-8"
# Items are quoted in the messages: the blank of " readme.txt" shows.
has items 'error: item " readme.txt" does not exist' \
  'error: item "*.txt" is no plain path below the update folder: the updater refuses it'

# --- copies of update.ini that the updater does not read: a warning when
# one says something else than the one read, none for the same text.
mkdir -p copies/s1 copies/s2 copies/s3
printf 'x' >copies/f.txt
profile copies/s1 '[update]' 'GUID=read' 'file=f.txt'
profile copies/s2 '[update]' 'GUID=read' 'file=f.txt'
profile copies/s3 '[update]' 'GUID=other' 'file=f.txt'
pak_create copies/s1 ../a.pak update.ini
pak_create copies/s2 ../b.pak update.ini
pak_create copies/s3 --compress ../c.pak update.ini
rm -rf copies/s1 copies/s2 copies/s3
check copies 1 --strict
has copies "warning: entry update.ini of c.pak differs from the update.ini read (entry update.ini of a.pak)"
lacks copies "of b.pak differs"

# --- status 1 without any item: an empty file list.
mkdir -p no-files
profile no-files '[update]' 'GUID=x'
check no-files 1
has no-files "error: the file list is empty"

# --- status 1: a SubDir the updater refuses, as it refuses it.
for sub in 'Data\..\..\Windows' 'C:\Windows' '\Data'; do
  rm -rf subdir && mkdir -p subdir && printf 'x' >subdir/a.txt
  profile subdir '[update]' 'GUID=x' "SubDir=$sub" 'file=a.txt'
  check subdir 1
  has subdir "error: SubDir $sub is no plain folder below the install folder"
done
profile subdir '[update]' 'GUID=x' 'SubDir=Data\表示' 'file=a.txt'
check subdir 0

# --- status 1: an item that is no plain path below the update folder, which
# the updater refuses with the whole update, even where the path exists.
# The JSON status says what kind of path it is.
rm -rf outside-item && mkdir -p outside-item/upd && printf 'x' >outside-item/upd/a.txt
printf 'secret' >outside-item/outside.txt
for row in 'C:\AdminOnly\secret.txt|absolute' '\\server\share\x.txt|absolute' \
           '..\outside.txt|not-plain' 'sub\..\..\outside.txt|not-plain' 'a.txt:secret|not-plain' \
           '.|not-plain'; do
  IFS='|' read -r item kind <<<"$row"
  profile outside-item/upd '[update]' 'GUID=x' "file=a.txt;$item"
  check outside-item/upd 1
  has outside-item/upd "error: item \"$item\" is no plain path below the update folder: the updater refuses it" \
    "not ok: 1 error"
  check outside-item/upd 1 --json
  json_check outside-item/upd "[i['status'] for i in d['items']] == ['file', '$kind'] and len(d['errors']) == 1"
done

# --- a link to a folder inside a folder item, which the updater never
# follows: an error, and the walk does not go through it (it would count
# the files it leads to).
mkdir -p linked/data linked-target
printf 'x' >linked/data/a.txt
for n in 1 2 3; do printf 'y' >"linked-target/$n.txt"; done
ln -s ../../linked-target linked/data/more
profile linked '[update]' 'GUID=x' 'file=data'
check linked 1
has linked "  link      data" \
  'error: item "data" holds a link or junction (data\more), which the updater never follows: it delivers nothing of the update' \
  "not ok: 1 error, 0 warnings"
lacks linked "3 files" "Windows cannot keep"

# --- status 2: no update.ini at all, one that cannot be read, no such
# folder; bad usage is status 1, as for every command.
mkdir -p none
printf 'x' >none/a.txt
check none 2
grep -q "no update.ini" none.err || fail "none: $(cat none.err)"
mkdir -p broken
"${runner[@]}" "$FIXTURE" name-length-lies broken/x.pak >/dev/null 2>&1 || fail "fixture name-length-lies"
check broken 2
grep -q "update.ini cannot be read" broken.err || fail "broken: $(cat broken.err)"
# The folder as the user named it; an update.ini that cannot be opened is
# told with the system's reason (natively, without root's right to read
# anything).
check . 2 none
grep -q "no update.ini in none:" ..err || fail "none named as typed: $(cat ..err)"
if [ "$wine" = 0 ]; then
  mkdir -p unreadable && profile unreadable '[update]' 'GUID=x' 'file=a.txt' && chmod 000 unreadable/update.ini
  drop=()
  [ "$(id -u)" = 0 ] && drop=(setpriv --bounding-set=-dac_override,-dac_read_search)
  (cd unreadable && "${drop[@]}" "$PAK" check) >unreadable.out 2>unreadable.err
  [ $? -eq 2 ] || fail "unreadable update.ini: $(cat unreadable.err)"
  grep -q "update.ini cannot be read: Permission denied" unreadable.err || fail "unreadable update.ini: $(cat unreadable.err)"
fi
# --json prints one object whatever happens, the reason in its errors.
check none 2 --json
json_check none "d['ok'] is False and d['source'] is None and d['items'] == [] and 'no update.ini' in d['errors'][0]"
check broken 2 --json
json_check broken "d['ok'] is False and 'update.ini cannot be read' in d['errors'][0]"
check . 2 --json missing-folder
json_check . "d['ok'] is False and d['errors'] == ['no such folder: missing-folder']"
check good 1 --no-such-option
check good 1 a b
check . 2 missing-folder
check good 0 --help

echo "pak_check_test: $failures failures"
[ $failures -eq 0 ]

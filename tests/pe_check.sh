#!/usr/bin/env bash
# pe_check.sh BIN_DIR: checks the shipped 32-bit programs without running
# them: 32-bit PE, the right subsystem, no DLLs but the system's known DLLs
# (everything else, libssp of the stack guard included, is linked in, and
# whatever is not a known DLL is loaded at run time from the system folder
# alone), ASLR, DEP and the large-address flag (pe_check.py flags), a version
# resource in Japanese and code page 932 in both (pe_check.py version), and
# updater.exe's other resources: dialog 102 field by field (pe_check.py
# dialog), icon group 105 with eight images, the manifests (pe_check.py
# manifest).
set -euo pipefail
bin=${1:?usage: pe_check.sh BIN_DIR}
here=$(cd "$(dirname "$0")" && pwd)
objdump=i686-w64-mingw32-objdump
windres=i686-w64-mingw32-windres
fail=0
check() { if ! eval "$2"; then echo "pe_check: FAIL: $1" >&2; fail=1; else echo "pe_check: ok: $1"; fi; }

# The system's known DLLs (the KnownDLLs key of the Session Manager) on every
# version the updater runs on, Windows 7 to 11: the loader maps these from
# the system folder before it looks anywhere else, also before WinMain. Any
# other import (COMCTL32 among them) would be looked for beside the program
# first, in a folder anyone may write. NTDLL is loaded into every process
# first of all.
known_dlls='^(ADVAPI32|CLBCATQ|COMDLG32|GDI32|IMAGEHLP|IMM32|KERNEL32|MSCTF|MSVCRT|NORMALIZ|NSI|NTDLL'
known_dlls+='|OLE32|OLEAUT32|PSAPI|RPCRT4|SECHOST|SETUPAPI|SHELL32|SHLWAPI|USER32|WLDAP32|WS2_32)\.DLL$'
for exe in updater.exe pak.exe; do
  f=$bin/$exe
  check "$exe exists" "[ -f '$f' ]"
  [ -f "$f" ] || continue
  head=$($objdump -p "$f")
  check "$exe is a 32-bit PE" "grep -q 'file format pei-i386' <<< \"\$head\""
  others=$(grep 'DLL Name:' <<< "$head" | awk '{print toupper($3)}' | grep -Ev "$known_dlls" || true)
  check "$exe imports only the system's known DLLs${others:+ (not: $others)}" "[ -z '$others' ]"
  python3 "$here/pe_check.py" flags "$f" || fail=1
  # The texts are the brand's and the version's; here only place and language.
  python3 "$here/pe_check.py" version "$f" "OriginalFilename=$exe" || fail=1
done

if [ -f "$bin/updater.exe" ]; then
  head=$($objdump -p "$bin/updater.exe")
  check "updater.exe is a GUI program" "grep -q 'Subsystem.*(Windows GUI)' <<< \"\$head\""
  rc=$($windres -i "$bin/updater.exe" -J coff -O rc)
  python3 "$here/pe_check.py" dialog "$bin/updater.exe" || fail=1
  check "icon group 105 with eight images" "grep -A2 '^105 14' <<< \"\$rc\" | grep -q 'Has 8 elements'"
  python3 "$here/pe_check.py" manifest "$bin/updater.exe" || fail=1
fi
exit $fail

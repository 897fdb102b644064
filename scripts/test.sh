#!/usr/bin/env bash
# Installs what the build needs, builds and runs every test: the native unit
# tests (with AddressSanitizer and UBSan; pak installed with its manual page
# and completion among them), the same built for 32-bit x86 and
# run under qemu-i386, the release bundle built twice and compared, the
# Windows build's unit tests and
# end-to-end tests under Wine on a virtual display, then the fuzz targets and
# a short run of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset native
cmake --build --preset native
ctest --preset native

# The 32-bit data model of the program we ship, on the portable core: GCC
# -m32 with UBSan, each test program under qemu-i386.
start32=$(date +%s)
cmake --preset native32
cmake --build --preset native32
ctest --preset native32
echo "test.sh: native32 took $(( $(date +%s) - start32 )) s"

# The 32-bit build is what we ship; it is always built.
cmake --preset windows
cmake --build --preset windows
bash tests/pe_check.sh build/windows/bin
# A publisher's branded and signed build of the same programs.
bash tests/brand_sign_check.sh
# The release bundle, twice from this commit and compared, and what it holds.
start_release=$(date +%s)
bash tests/release_check.sh
echo "test.sh: the release check took $(( $(date +%s) - start_release )) s"

# Where the kernel runs 32-bit x86 code, the shipped i686 programs are tested
# as they run: every Windows test on 64-bit Windows (a WoW64 prefix, the
# users' usual case), and the end-to-end scenarios once more on 32-bit
# Windows (a 32-bit prefix). On a kernel with that switched off, the same
# sources built for 64-bit Windows run the same tests under 64-bit Wine.
# KV_WINDOWS_TESTS=windows64 takes that path on any machine. (An emulator
# registered for 32-bit programs gives up at once on the unknown CPU model.)
if [ "${KV_WINDOWS_TESTS:-}" = windows64 ]; then
    echo "test.sh: KV_WINDOWS_TESTS=windows64: the Windows tests run on the 64-bit build under 64-bit Wine"
    tests=windows64
elif QEMU_CPU=kv-no-cpu /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "test.sh: this kernel runs 32-bit x86 code: the shipped i686 build is tested on 64-bit Windows (WoW64) and on 32-bit Windows"
    tests=windows
else
    echo "test.sh: this kernel runs no 32-bit x86 code: the Windows tests run on the 64-bit build under 64-bit Wine"
    tests=windows64
fi
timed() {
    local what=$1 t0
    shift
    t0=$(date +%s)
    "$@"
    echo "test.sh: $what took $(( $(date +%s) - t0 )) s"
}
if [ "$tests" = windows ]; then
    WINE_SYSTEM=win64 timed "the Windows tests on 64-bit Windows (WoW64)" \
        bash scripts/with-display.sh ctest --preset windows
    WINE_SYSTEM=win32 timed "the end-to-end scenarios on 32-bit Windows" \
        bash scripts/with-display.sh ctest --preset windows -R '^e2e_updater$'
else
    cmake --preset windows64
    cmake --build --preset windows64
    timed "the Windows tests of the 64-bit build" \
        bash scripts/with-display.sh ctest --preset windows64
fi

bash tests/fuzz/ci.sh

# The benchmarks on small archives, once: that they still build and run (the
# figures are scripts/bench.sh's, on a quiet machine).
bash scripts/bench.sh --smoke

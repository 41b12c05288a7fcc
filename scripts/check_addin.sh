#!/usr/bin/env bash
# Cross-builds the add-in module for 32-bit Windows (the shipping target) and
# for 64-bit Windows from the same sources, and checks each without running
# it: its export table names exactly the entries of the module-definition
# file, undecorated, and it imports no DLL of a language runtime or library
# (everything is linked in statically). The exports' declared types and the
# record layouts are fixed by static_asserts compiled for each target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
expected=$(awk 'exports { print $1 } /^EXPORTS/ { exports = 1 }' platform/win32/vornixstub.def | sort)

for arch in i686 x86_64; do
    cmake -S . -B "build/mingw-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DVORNIX_TESTS=OFF -DVORNIX_BENCH=OFF >/dev/null
    cmake --build "build/mingw-$arch" -j"$jobs" --target vornixstub

    module=build/mingw-$arch/platform/win32/vornixstub.dll
    listing=$("$arch-w64-mingw32-objdump" -p "$module")
    actual=$(awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
                  table && NF == 0 { table = 0 }
                  table { print $NF }' <<<"$listing" | sort)
    if [ "$expected" != "$actual" ]; then
        echo "the $arch module's exports differ from its definition file:"
        diff <(echo "$expected") <(echo "$actual") || true
        exit 1
    fi
    imports=$(awk '/DLL Name:/ { print $3 }' <<<"$listing")
    if grep -qiE '^(lib.*|zlib.*)\.dll$' <<<"$imports"; then
        echo "the $arch module needs a library DLL beside it:"
        echo "$imports"
        exit 1
    fi
    echo "add-in module ($arch): $(wc -l <<<"$actual") exports, imports $(echo $imports)"
done

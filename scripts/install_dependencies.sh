#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (run as root).
set -euo pipefail
packages=(cmake make ninja-build g++ pkg-config zlib1g-dev libzip-dev libexpat1-dev
          libboost-dev libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format git
          locales  # a comma-decimal locale for the number-text tests
          python3-openpyxl  # the independent reader of the workbooks vornix writes back
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix  # the add-in module for Windows,
          libz-mingw-w64-dev)  # 32- and 64-bit
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# A comma-decimal locale: tests check that number text ignores the C
# library's numeric locale, which start-up sets to the user's language.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

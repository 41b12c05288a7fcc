#!/usr/bin/env bash
# The main job on the built-in example: builds vornix and calculates the
# example workbook examples/prices.xlsx (a small price list made by
# tools/make_example_workbook), printing the value of every cell.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_dependencies.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVORNIX_TESTS=OFF -DVORNIX_BENCH=OFF >/dev/null
cmake --build build/release -j2 --target vornix >/dev/null
build/release/tools/vornix calc examples/prices.xlsx

#!/usr/bin/env bash
# The main job on the built-in example: builds vornix and shows the example
# model (a small price list built by the tests' own model builder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_dependencies.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVORNIX_TESTS=OFF -DVORNIX_BENCH=OFF >/dev/null
cmake --build build/release -j2 --target vornix make_example_model >/dev/null
build/release/make_example_model build/example.model
build/release/tools/vornix dump build/example.model

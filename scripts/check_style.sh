#!/usr/bin/env bash
# Fails when a tracked C++ source is not formatted in the project's style.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

#!/usr/bin/env bash
# Sets up the machine, builds and runs the whole test suite: test.sh [build dir] [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
shift || true
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$dir" "$@"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Fails when a C++ file in src, tests or bench differs from what clang-format makes of it
# (`make format` rewrites them).
set -euo pipefail
cd "$(dirname "$0")/.."
find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run -Werror

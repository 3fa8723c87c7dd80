#!/usr/bin/env bash
# Fails when a C or C++ file of the project differs from its clang-format form.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: every file is clang-formatted"

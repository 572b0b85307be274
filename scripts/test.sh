#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. With --sanitize, the same
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
# (no benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMAG_WERROR=ON -DMAG_SANITIZE=ON -DMAG_BUILD_BENCHMARKS=OFF
  cmake --build build-sanitize -j"$(nproc)"
  cd build-sanitize
  exec ctest --output-on-failure -j"$(nproc)"
fi
bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 300

#!/usr/bin/env bash
# Runs every test from nothing: installs packages, builds, runs the test suites, then
# rebuilds the concurrency stress tests with ThreadSanitizer and runs them too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh

# The editor tests create windows and fonts, so they run against a virtual display.
xvfb-run -a ctest --test-dir build --output-on-failure

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE_THREAD=ON \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan --target KorvaneConcurrencyTests
xvfb-run -a ctest --test-dir build-tsan --output-on-failure
echo "test: all suites passed"

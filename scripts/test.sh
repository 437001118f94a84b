#!/usr/bin/env bash
# Runs every test from nothing: installs packages, builds, runs the test suites, rebuilds the
# concurrency stress tests with ThreadSanitizer and runs them, then builds everything once more
# with clang, AddressSanitizer and UBSan, runs the unit tests there and fuzzes each outside
# input (saved state, audio and MIDI, the exported MIDI file) for a bounded time.
# Each stage prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

# Seconds each fuzz target runs here; longer runs are described in the README.
fuzz_seconds="${KORVANE_FUZZ_SECONDS:-60}"

timed() {
    local name="$1"; shift
    local started=$SECONDS
    "$@"
    echo "stage '$name': $((SECONDS - started)) s"
}

run_suites() {
    # The editor tests create windows and fonts, so they run against a virtual display.
    xvfb-run -a ctest --test-dir "$1" --output-on-failure
}

build_tsan() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE_THREAD=ON >/dev/null
    cmake --build build-tsan --target KorvaneConcurrencyTests
}

build_asan() {
    # -O1 and line tables only: fast enough to build and run, and reports still name the line.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE_ADDRESS=ON \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
    cmake --build build-asan --target KorvaneSanitizerChecks
}

# Each target starts from its committed seeds (read only) plus what earlier runs here found.
fuzz_all() {
    local env_file=build-asan/sanitizer.env
    mkdir -p build-asan/fuzz-artifacts
    for seeds in tests/fuzz/corpus/*/; do
        local name
        name="$(basename "$seeds")"
        mkdir -p "build-asan/fuzz-corpus/$name"
        echo "fuzz $name: ${fuzz_seconds} s"
        if ! env $(cat "$env_file") "build-asan/$name" -max_total_time="$fuzz_seconds" -timeout=10 \
                -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-asan/fuzz-artifacts/$name-" \
                "build-asan/fuzz-corpus/$name" "$seeds" > "build-asan/fuzz-$name.log" 2>&1; then
            tail -n 60 "build-asan/fuzz-$name.log"
            echo "fuzz $name: FAILED (input saved in build-asan/fuzz-artifacts/)"
            return 1
        fi
        grep -E ' DONE |^Done |^stat::(number_of_executed_units|peak_rss_mb)' "build-asan/fuzz-$name.log" || true
    done
}

timed setup bash scripts/setup.sh
timed build bash scripts/build.sh
timed tests run_suites build
timed tsan-build build_tsan
timed tsan-tests run_suites build-tsan
timed asan-build build_asan
timed asan-tests run_suites build-asan
timed fuzz fuzz_all
echo "test: all suites passed"

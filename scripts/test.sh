#!/usr/bin/env bash
# Runs every test from nothing: installs packages, builds, runs the test suites, validates the
# VST3 with pluginval, builds the Debian package and plays a factory sound with the renderer it
# unpacks, loads factory presets in Ardour where its headless driver is at hand, rebuilds the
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

vst3_bundle=build/Korvane_artefacts/Release/VST3/Korvane.vst3
lv2_bundle=build/Korvane_artefacts/Release/LV2/Korvane.lv2

# pluginval (a build for this platform beside the repository, see its README) at its strictest.
# No group of the plug-in's source files may call each other in a loop: read from the objects
# that the build just made.
check_call_loops() {
    find build/CMakeFiles/Korvane.dir/plugin build/CMakeFiles/KorvaneEngine.dir/plugin -name '*.o' -print0 \
        | xargs -0 /usr/bin/python3 scripts/check-call-loops.py
}

run_pluginval() {
    local pluginval=../shared/tools/pluginval
    if [ ! -e "$pluginval" ]; then
        echo "pluginval: SKIPPED, there is no $pluginval"
        return 0
    fi
    local logs
    logs="$(mktemp -d)"
    if ! xvfb-run -a "$pluginval" --strictness-level 10 --output-dir "$logs" --validate "$vst3_bundle" \
            > "$logs/pluginval.out" 2>&1; then
        tail -n 60 "$logs/pluginval.out"
        echo "pluginval: FAILED at strictness 10 (log in $logs)"
        return 1
    fi
    tail -n 1 "$logs/pluginval.out"
    rm -rf "$logs"
}

# The Debian package: built, unpacked with dpkg-deb into a temporary root, and its renderer run
# there with a factory sound (the sounds are compiled in; nothing of the source tree is needed).
check_package() {
    rm -f build/korvane_*.deb
    (cd build && cpack -G DEB >/dev/null)
    local deb root
    deb="$(ls build/korvane_*.deb)"
    root="$(mktemp -d)"
    dpkg-deb -x "$deb" "$root"

    local missing=0
    for part in usr/lib/vst3/Korvane.vst3/Contents/x86_64-linux/Korvane.so \
                usr/lib/lv2/Korvane.lv2/manifest.ttl usr/lib/lv2/Korvane.lv2/presets.ttl \
                "usr/share/vst3/presets/BRENN-AUDIO/Korvane/Classic Squelch.vstpreset" \
                usr/bin/korvane usr/bin/korvane-render usr/share/applications/korvane.desktop \
                usr/share/pixmaps/korvane.png usr/share/doc/korvane/guide.md; do
        [ -e "$root/$part" ] || { echo "package: /$part is missing"; missing=1; }
    done
    local presets
    presets="$(find "$root/usr/share/vst3/presets/BRENN-AUDIO/Korvane" -maxdepth 1 -name '*.vstpreset' | wc -l)"
    [ "$presets" -eq "$(ls presets/factory/*.vstpreset | wc -l)" ] || { echo "package: $presets factory presets"; missing=1; }
    if grep -qaF "$(pwd)" "$root/usr/bin/korvane-render"; then
        echo "package: korvane-render refers to the source tree"; missing=1
    fi
    [ "$missing" -eq 0 ] || return 1

    (cd "$root" && env -i PATH=/usr/bin:/bin HOME="$root" ./usr/bin/korvane-render \
        --preset "Classic Squelch" --bars 1 --seed 3 --wav "$root/check.wav" --midi "$root/check.mid")
    [ -s "$root/check.wav" ] || { echo "package: the unpacked renderer wrote no audio"; return 1; }
    echo "package: $deb ($(du -h "$deb" | cut -f1)), depends on: $(dpkg-deb -f "$deb" Depends)"
    rm -rf "$root"
}

# Ardour 7.3 (Debian 12's), headless: lists the factory presets of the VST3 and LV2 builds and
# loads some, and the values it then shows are checked against the table. Its driver lives
# beside the repository, not in it, so this runs only where both are at hand.
run_ardour() {
    local driver=../shared/ardour/presets.sh
    if [ ! -e "$driver" ] || ! command -v ardour7-lua >/dev/null; then
        echo "ardour: SKIPPED, no $driver or no Ardour (apt-get install --no-install-recommends ardour)"
        return 0
    fi
    local home
    home="$(mktemp -d)"
    # Ardour 7.3 reads VST3 presets from the home folder (or /usr/share/vst3/presets).
    mkdir -p "$home/.vst3/presets/BRENN-AUDIO/Korvane"
    cp presets/factory/*.vstpreset "$home/.vst3/presets/BRENN-AUDIO/Korvane/"
    local status=0
    HOME="$home" "$driver" "$vst3_bundle" "Classic Squelch|Diablo Scream" > "$home/vst3.out" || status=$?
    HOME="$home" "$driver" "$lv2_bundle" "Round Sub Bass" > "$home/lv2.out" || status=$?
    grep -E '^(VALUES|HUNG)' "$home/vst3.out" || true
    if [ "$status" -ne 0 ] || ! /usr/bin/python3 scripts/check-ardour-presets.py presets/FactorySounds.txt \
            "$home/vst3.out" "$home/lv2.out"; then
        echo "ardour: FAILED (exit status $status; 124 means Ardour hung; output in $home)"
        return 1
    fi
    echo "ardour: both builds list every factory sound; loaded presets show the table's values"
    rm -rf "$home"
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
timed call-loops check_call_loops
timed pluginval run_pluginval
timed package check_package
timed ardour run_ardour
timed tsan-build build_tsan
timed tsan-tests run_suites build-tsan
timed asan-build build_asan
timed asan-tests run_suites build-asan
timed fuzz fuzz_all
echo "test: all suites passed"

#!/usr/bin/env bash
# The edit-build-test loop: builds into build/ and runs the test suites, without touching the
# system's packages (run scripts/setup.sh once first). Arguments go to ctest, e.g.
#   bash scripts/dev.sh -R Sequencer          # only the suites whose names match
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
# The editor tests create windows and fonts, so they run against a virtual display.
xvfb-run -a ctest --test-dir build --output-on-failure "$@"

#!/usr/bin/env bash
# Screenshots of the real Korvane window: runs the Standalone app on a virtual display and
# captures its window at the panel's own size (800 x 560) and at twice it (1600 x 1120).
#
#   bash scripts/screenshot.sh [output directory]        (default: build/screenshots)
#
# Writes korvane-800x560.png and korvane-1600x1120.png (the whole window, title bar included).
# Needs the Standalone build (bash scripts/build.sh) and the packages of scripts/setup.sh
# (xvfb, xdotool, imagemagick). Runs with a throw-away home directory, so the app's saved
# settings (window position, audio device) neither leak in nor get written.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."

# Second stage, inside the virtual display (xvfb-run's sh would drop an exported function).
if [ "${1:-}" = "--inside-display" ]; then
    app="$2" out="$3" home="$4"
    HOME="$home" "$app" >/dev/null 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

    window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Korvane$' | head -n 1)"

    # Let the first refresh ticks run (visualiser frame, sparkle) before each capture.
    sleep 2
    import -window "$window" "$out/korvane-800x560.png"

    # The title bar stays as it is; the editor below it doubles.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    titleBar=$((HEIGHT - 560))
    # Moved to the corner first: import only sees what lies on the screen.
    xdotool windowmove "$window" 0 0
    xdotool windowsize "$window" 1600 $((1120 + titleBar))
    sleep 2
    import -window "$window" "$out/korvane-1600x1120.png"
    exit 0
fi

out="${1:-build/screenshots}"
app="${KORVANE_STANDALONE:-build/Korvane_artefacts/Release/Standalone/Korvane}"

if [ ! -x "$app" ]; then
    echo "screenshot: no Standalone build at $app (run bash scripts/build.sh first)" >&2
    exit 1
fi

mkdir -p "$out"
out="$(cd "$out" && pwd)"
app="$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

xvfb-run -a -s "-screen 0 2048x1536x24" bash "$self" --inside-display "$app" "$out" "$home"

for size in 800x560 1600x1120; do
    echo "screenshot: $out/korvane-$size.png ($(identify -format '%w x %h' "$out/korvane-$size.png"))"
done

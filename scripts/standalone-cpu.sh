#!/usr/bin/env bash
# What the Standalone's open window costs: runs the Standalone program on a virtual display and
# prints the CPU time the whole process used (user + system, from /proc/PID/stat) per second of
# wall-clock time, over a measuring window of 20 s by default.
#
#   bash scripts/standalone-cpu.sh [seconds] [idle|run|scene]
#
#   idle   the window as it opens: the static logo, no input (default)
#   run    RUN pressed first (a click on the window's RUN button), with no audio device: the
#          display shows its hint
#   scene  RUN pressed with an audio device: the loop plays and the display runs its scenes.
#          The machine needs no sound card: the program's default ALSA output is pointed at a
#          pipe that a small reader empties at the pace of 44.1 kHz float stereo (what the
#          program opens), so the audio thread runs in real time
#
# KORVANE_STANDALONE picks another build of the program (default: this build's). Needs the
# packages of scripts/setup.sh (xvfb, xdotool). Runs with a throw-away home directory, so the
# app's saved settings neither leak in nor get written.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."

# Second stage, inside the virtual display (xvfb-run's sh would drop an exported function).
if [ "${1:-}" = "--inside-display" ]; then
    app="$2" home="$3" seconds="$4" mode="$5"
    pacer=""
    if [ "$mode" = "scene" ]; then
        mkfifo "$home/audio.fifo"
        cat > "$home/.asoundrc" <<ALSA
pcm.!default {
    type file
    slave.pcm "null"
    file "$home/audio.fifo"
    format "raw"
    hint { show on description "Korvane CPU measurement output" }
}
ALSA
        /usr/bin/python3 - "$home/audio.fifo" 352800 <<'PACER' &
import sys, time
path, bytesPerSecond = sys.argv[1], float(sys.argv[2])
start, total = time.monotonic(), 0
with open(path, 'rb', buffering=0) as pipe:
    while True:
        chunk = pipe.read(8192)
        if not chunk:
            break
        total += len(chunk)
        ahead = total / bytesPerSecond - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
PACER
        pacer=$!
    fi

    HOME="$home" "$app" >/dev/null 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true;
          if [ -n "$pacer" ]; then kill "$pacer" 2>/dev/null || true; fi' EXIT

    window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Korvane$' | head -n 1)"
    sleep 3   # start-up work (decoding, first frames) is not what is measured

    if [ "$mode" != "idle" ]; then
        # RUN sits at (494, 473) 66 x 44 of the 800 x 560 panel, which fills the window's client area.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        titleBar=$((HEIGHT - 560))
        xdotool mousemove --window "$window" 527 $((495 + titleBar)) click 1
        xdotool mousemove 0 0
        sleep 2
    fi

    # Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks (the process name,
    # field 2, holds no spaces here).
    cpuTicks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
    ticksPerSecond="$(getconf CLK_TCK)"

    start="$(cpuTicks)"; startTime="$(date +%s.%N)"
    sleep "$seconds"
    end="$(cpuTicks)"; endTime="$(date +%s.%N)"

    awk -v t0="$startTime" -v t1="$endTime" -v c0="$start" -v c1="$end" -v hz="$ticksPerSecond" -v mode="$mode" \
        'BEGIN { wall = t1 - t0; cpu = (c1 - c0) / hz;
                 printf "standalone-cpu: %s: %.2f CPU s over %.1f s = %.4f CPU s/s\n", mode, cpu, wall, cpu / wall }'
    exit 0
fi

seconds="${1:-20}"
mode="${2:-idle}"
app="${KORVANE_STANDALONE:-build/Korvane_artefacts/Release/Standalone/Korvane}"

case "$mode" in
    idle|run|scene) ;;
    *) echo "standalone-cpu: unknown mode '$mode' (idle, run or scene)" >&2; exit 2 ;;
esac

if [ ! -x "$app" ]; then
    echo "standalone-cpu: no Standalone build at $app (run bash scripts/build.sh first)" >&2
    exit 1
fi

app="$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" bash "$self" --inside-display "$app" "$home" "$seconds" "$mode"

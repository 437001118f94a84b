#!/usr/bin/env bash
# The main job: installs what is needed, builds Korvane and its Debian package, installs the
# plug-ins and the factory presets for the user's DAW and renders a demo with the built-in
# sequencer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
# The Debian package, for a system-wide install: apt install ./build/korvane_VERSION_ARCH.deb
rm -f build/korvane_*.deb
(cd build && cpack -G DEB >/dev/null)
deb="$(ls build/korvane_*.deb)"

artefacts=build/Korvane_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Korvane.vst3" "$HOME/.lv2/Korvane.lv2"
cp -r "$artefacts/VST3/Korvane.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Korvane.lv2" "$HOME/.lv2/"
# VST3 hosts on Linux look for a plug-in's presets under ~/.vst3/presets/VENDOR/PLUG-IN/.
presets="$HOME/.vst3/presets/BRENN-AUDIO/Korvane"
mkdir -p "$presets"
cp presets/factory/*.vstpreset "$presets/"
echo "installed: $HOME/.vst3/Korvane.vst3, $HOME/.lv2/Korvane.lv2 and $(ls presets/factory/*.vstpreset | wc -l) presets in $presets"
echo "standalone: $(pwd)/$artefacts/Standalone/Korvane"
echo "package: $(pwd)/$deb (system-wide: sudo apt install ./$deb)"

# The window picture and the visualiser strip need a display; a virtual one will do.
mkdir -p demo
xvfb-run -a build/korvane-render --seed 303 --bars 8 \
    --wav demo/demo.wav --midi demo/demo.mid --png demo/window.png --frames demo/frames.png
# A small loop pack in the factory sounds: WAVs, MIDI files and demo/loops/manifest.csv (--force:
# a second run replaces the first run's pack).
build/korvane-render --count 4 --key random --preset random --force --out demo/loops

#!/usr/bin/env python3
"""Writes the committed seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/).

Run again only to change the seeds; the fuzzers grow their own corpora from these. The state
seeds are real saved states and damaged variants of them; the other targets read their input
through a data provider, so a few deterministic byte strings of different lengths are enough
to start from. Inputs that once made a target fail are kept beside the seeds under names that
say what they did (hang-..., crash-...), so every run replays them first."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

PARAMS = [("osc", "0.0"), ("tune", "0.5"), ("detune", "0.0"), ("cutoff", "0.09900000691413879"),
          ("resonance", "0.9090000391006470"), ("envMod", "0.6589999794960022"), ("decay", "0.01999999955296516"),
          ("release", "0.05000000074505806"), ("accent", "0.0"), ("subAmount", "0.0"), ("drive", "0.0"),
          ("output", "0.6000000238418579"), ("diablo", "0.0")]
CONTROLLERS = {"osc": 75, "tune": 76, "detune": 77, "cutoff": 74, "resonance": 71, "envMod": 19, "decay": 16,
               "release": 72, "accent": 17, "subAmount": 79, "drive": 81, "output": 85, "diablo": 83}


PHRASE = ('<PHRASE key="45" accent="1" slide="1" rest="0">'
          '<NOTE pitch="45" start="0.0" length="0.05" velocity="120"/>'
          '<NOTE pitch="57" start="0.25" length="0.1" velocity="90"/>'
          '<NOTE pitch="48" start="0.3125" length="0.05" velocity="90"/></PHRASE>')


def state_xml(tag="Korvane", values=None, controllers=None, phrase=""):
    values = dict(PARAMS, **(values or {}))
    controllers = dict(CONTROLLERS, **(controllers or {}))
    attributes = " ".join(f'{pid}_midi_cc="{cc}"' for pid, cc in controllers.items())
    children = "".join(f'<PARAM id="{pid}" value="{value}"/>' for pid, value in values.items()) + phrase
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<{tag} {attributes}>{children}</{tag}>'.encode()


def framed(text):
    return b"VC2!" + struct.pack("<i", len(text)) + text + b"\0"


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def state_seeds():
    # First byte even: the bytes go to setStateInformation as they are; odd: framed as XML text.
    write("StateFuzzer", "saved-default", b"\0" + framed(state_xml()))
    write("StateFuzzer", "text-default", b"\1" + state_xml())
    write("StateFuzzer", "text-with-phrase", b"\1" + state_xml(phrase=PHRASE))
    write("StateFuzzer", "text-upper-case-tag", b"\1" + state_xml(tag="KORVANE"))
    write("StateFuzzer", "text-odd-values", b"\1" + state_xml(
        values={"cutoff": "nan", "tune": "1e999", "drive": "-0.5", "output": "0.5e" + "0" * 30 + "1", "diablo": "2"},
        controllers={"cutoff": "x", "resonance": 200, "decay": -1}))
    write("StateFuzzer", "text-nested", b"\1" + b"<Korvane>" + b"<a>" * 40 + b"</a>" * 40 + b"</Korvane>")
    write("StateFuzzer", "saved-truncated", b"\0" + framed(state_xml())[:60])


def midi_file(notes, tracks=1, ticks=960):
    """A standard MIDI file: tempo and metre, then (key, start tick, length) notes on channel 1."""
    events = [(0, b"\xff\x51\x03\x07\xa1\x20"), (0, b"\xff\x58\x04\x04\x02\x18\x08")]
    for key, start, length in notes:
        events += [(start, bytes([0x90, key, 100])), (start + length, bytes([0x80, key, 0]))]
    events.sort(key=lambda e: e[0])
    track, now = b"", 0
    for tick, message in events + [(events[-1][0], b"\xff\x2f\x00")]:
        delta, now = tick - now, tick
        quantity = bytes([delta & 0x7f])
        while delta > 0x7f:
            delta >>= 7
            quantity = bytes([0x80 | (delta & 0x7f)]) + quantity
        track += quantity + message
    chunk = b"MTrk" + struct.pack(">I", len(track)) + track
    return b"MThd" + struct.pack(">IHHH", 6, 1, tracks, ticks) + chunk * tracks


def render_midi_seeds():
    # First byte even: the file as it is; odd: inside a RIFF wrapper.
    bar = [(45, 0, 192), (57, 480, 192), (48, 960, 384), (45, 1200, 192)]
    write("RenderMidiInputFuzzer", "one-track", b"\0" + midi_file(bar))
    write("RenderMidiInputFuzzer", "two-tracks-riff", b"\1" + midi_file(bar, tracks=2))
    write("RenderMidiInputFuzzer", "padded", b"\0" + midi_file(bar) + b"\0" * 16)
    write("RenderMidiInputFuzzer", "truncated", b"\0" + midi_file(bar)[:40])


def provider_seeds(target, count, rng):
    for i, size in enumerate([16, 64, 256, 1024, 4096][:count]):
        write(target, f"random-{i}-{size}", bytes(rng.getrandbits(8) for _ in range(size)))


if __name__ == "__main__":
    rng = random.Random(17)
    state_seeds()
    render_midi_seeds()
    provider_seeds("AudioFuzzer", 5, rng)
    provider_seeds("MidiFileFuzzer", 4, rng)

#!/usr/bin/env python3
"""Synthesizes the alarm sound resources/houston.wav.

A falling two-tone call (B5, G5) sounded three times, about 1.6 s in all:
short enough not to annoy, distinct enough to hear across a room. Each tone
is a sine with a little of its odd harmonics for edge, shaped by a short
attack and release so it starts and stops without clicks. The output is
deterministic, so re-running the script reproduces the committed file.

Usage: scripts/make-sound.py [output.wav]
"""
import math
import os
import struct
import sys
import wave

RATE = 22050          # samples per second; plenty for tones under 3 kHz
PEAK = 0.6            # of full scale, leaving headroom
ATTACK = 0.006        # seconds
RELEASE = 0.025       # seconds
HIGH, LOW = 987.77, 783.99  # B5, G5
TONE = 0.20           # seconds per tone
GAP = 0.03            # between the two tones of a call
PAUSE = 0.11          # between calls
CALLS = 3


def tone(freq, seconds):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        v = (math.sin(2 * math.pi * freq * t)
             + 0.30 * math.sin(2 * math.pi * 3 * freq * t)
             + 0.12 * math.sin(2 * math.pi * 5 * freq * t)) / 1.42
        env = min(1.0, t / ATTACK, (seconds - t) / RELEASE)
        out.append(v * max(env, 0.0))
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def alarm():
    samples = []
    for call in range(CALLS):
        samples += tone(HIGH, TONE) + silence(GAP) + tone(LOW, TONE)
        if call + 1 < CALLS:
            samples += silence(PAUSE)
    return samples + silence(0.05)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "houston.wav")
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s)) * PEAK * 32767)))
                      for s in alarm())
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    print(f"make-sound: wrote {os.path.normpath(path)} ({len(frames) // 2 / RATE:.2f} s)")


if __name__ == "__main__":
    main()

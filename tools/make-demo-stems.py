#!/usr/bin/env python3
"""Writes a small demo session of synthetic stems (48 kHz, 24-bit WAV).

The stems are made here from simple synthesis so the project needs no
third-party audio: a kick, a bass line, hi-hats, a keys part and a sung-like
lead. Their file names are the track names the plug-in sees.
"""
import math
import random
import struct
import sys
import wave
from pathlib import Path

RATE = 48000
BPM = 100
BEAT = 60.0 / BPM
BARS = 8
LENGTH = BARS * 4 * BEAT  # seconds
N = int(LENGTH * RATE)
rng = random.Random(1234)


def write(path, left, right=None):
    frames = bytearray()
    for i in range(len(left)):
        for s in (left[i],) if right is None else (left[i], right[i]):
            v = max(-1.0, min(1.0, s))
            frames += struct.pack("<i", int(v * 8388607.0))[:3]
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1 if right is None else 2)
        w.setsampwidth(3)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def kick():
    out = [0.0] * N
    for beat in range(int(LENGTH / BEAT)):
        start = int(beat * BEAT * RATE)
        phase = 0.0
        for i in range(int(0.35 * RATE)):
            if start + i >= N:
                break
            t = i / RATE
            freq = 45.0 + 110.0 * math.exp(-t * 30.0)
            phase += 2 * math.pi * freq / RATE
            out[start + i] += 0.9 * math.sin(phase) * math.exp(-t * 9.0)
    return out


def bass():
    notes = [41.2, 41.2, 55.0, 49.0]  # E1 E1 A1 G1, one per bar
    out = [0.0] * N
    phase = 0.0
    for i in range(N):
        t = i / RATE
        bar = int(t / (4 * BEAT)) % len(notes)
        freq = notes[bar]
        phase += 2 * math.pi * freq / RATE
        pos = (t % BEAT) / BEAT
        env = 0.55 * (1.0 - 0.5 * pos)
        out[i] = env * (math.sin(phase) + 0.3 * math.sin(2 * phase) + 0.1 * math.sin(3 * phase))
    return out


def hihat():
    out = [0.0] * N
    last = 0.0
    for eighth in range(int(LENGTH / (BEAT / 2))):
        start = int(eighth * BEAT / 2 * RATE)
        level = 0.35 if eighth % 2 else 0.22
        for i in range(int(0.06 * RATE)):
            if start + i >= N:
                break
            noise = rng.uniform(-1.0, 1.0)
            high = noise - last  # a first difference keeps only the top end
            last = noise
            out[start + i] += level * high * math.exp(-i / RATE * 70.0)
    return out


def keys():
    chords = [(164.8, 196.0, 246.9), (220.0, 261.6, 329.6), (196.0, 246.9, 293.7), (174.6, 220.0, 261.6)]
    left, right = [0.0] * N, [0.0] * N
    for i in range(N):
        t = i / RATE
        chord = chords[int(t / (4 * BEAT)) % len(chords)]
        pos = (t % (2 * BEAT)) / (2 * BEAT)
        env = 0.16 * math.exp(-pos * 2.5)
        s = sum(math.sin(2 * math.pi * f * t) + 0.25 * math.sin(4 * math.pi * f * t) for f in chord)
        left[i] = env * s
        right[i] = env * s * 0.9
    return left, right


def lead_vocal():
    melody = [329.6, 392.0, 440.0, 392.0, 329.6, 293.7, 329.6, 0.0]
    out = [0.0] * N
    phase = 0.0
    for i in range(N):
        t = i / RATE
        note = melody[int(t / BEAT) % len(melody)]
        if note == 0.0:
            continue
        vibrato = 1.0 + 0.006 * math.sin(2 * math.pi * 5.5 * t)
        phase += 2 * math.pi * note * vibrato / RATE
        pos = (t % BEAT) / BEAT
        env = 0.3 * min(1.0, pos * 12.0) * min(1.0, (1.0 - pos) * 8.0)
        # A few harmonics shaped like an open vowel.
        s = sum(a * math.sin(k * phase) for k, a in ((1, 1.0), (2, 0.6), (3, 0.45), (4, 0.2), (5, 0.25), (6, 0.1)))
        out[i] = env * s * 0.5
    return out


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "demo/stems")
    folder.mkdir(parents=True, exist_ok=True)
    write(folder / "Kick.wav", kick())
    write(folder / "Bass.wav", bass())
    write(folder / "Hi-hat.wav", hihat())
    write(folder / "Keys.wav", *keys())
    write(folder / "Lead Vocal.wav", lead_vocal())
    print(f"wrote 5 stems of {LENGTH:.1f} s to {folder}")


if __name__ == "__main__":
    main()

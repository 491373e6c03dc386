#!/usr/bin/env python3
"""Writes the shipping pages' short tones into resources/sounds/ (4, 6, 8, 10 .wav): our own sine beeps,
16-bit mono PCM at 22050 Hz. Run again only to change them; the files are committed."""
import math
import os
import struct
import wave

RATE = 22050
# name: list of (frequency in Hz, seconds); 0 Hz is a pause.
TONES = {
    "4": [(880, 0.12)],                                # step accepted
    "6": [(220, 0.18), (0, 0.05), (220, 0.18)],        # error
    "8": [(660, 0.10), (0, 0.03), (990, 0.16)],        # shipped
    "10": [(523, 0.09), (659, 0.09), (784, 0.16)],     # all lines verified
}


def samples(tones):
    for freq, seconds in tones:
        count = int(RATE * seconds)
        for i in range(count):
            # a short fade at both ends keeps the tone from clicking
            edge = min(1.0, i / 200.0, (count - i) / 200.0)
            value = math.sin(2 * math.pi * freq * i / RATE) * 0.4 * edge if freq else 0.0
            yield int(value * 32767)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, tones in TONES.items():
        with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(b"".join(struct.pack("<h", s) for s in samples(tones)))


if __name__ == "__main__":
    main()

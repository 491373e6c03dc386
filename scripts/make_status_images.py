#!/usr/bin/env python3
"""Draws the built-in status pictures (loading animations, warning sign, ticks) into resources/images/.

Run once by hand when a picture changes; the files are kept in the repository and compiled in.
Only the standard library is used: PNG through zlib, GIF through a small LZW encoder.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'images')


def png(path, width, height, pixel):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {bytes([i]): i for i in range(clear)}
    size, next_code = min_size + 1, end + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xff)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = b''
    for i in indices:
        candidate = current + bytes([i])
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {bytes([k]): k for k in range(clear)}
            size, next_code = min_size + 1, end + 1
        current = bytes([i])
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xff)
    return bytes(out)


def gif(path, width, height, frames, palette, delay_cs=8):
    """frames: functions (x, y) -> palette index; index 0 is transparent."""
    colours = palette + [(0, 0, 0)] * (16 - len(palette))
    data = b'GIF89a' + struct.pack('<HHBBB', width, height, 0xF3, 0, 0)
    data += b''.join(bytes(c) for c in colours)
    data += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for frame in frames:
        data += b'\x21\xf9\x04' + struct.pack('<BHBB', 0x09, delay_cs, 0, 0)
        data += b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, 0)
        indices = [frame(x, y) for y in range(height) for x in range(width)]
        packed = lzw(indices, 4)
        data += b'\x04' + b''.join(bytes([len(packed[i:i + 255])]) + packed[i:i + 255] for i in range(0, len(packed), 255))
        data += b'\x00'
    data += b'\x3b'
    with open(path, 'wb') as f:
        f.write(data)


GREYS = [(255, 255, 255), (225, 225, 225), (190, 190, 190), (150, 150, 150), (110, 110, 110), (70, 70, 70),
         (40, 40, 40), (20, 20, 20), (255, 80, 0)]


def spinner(size, steps=8):
    def frame(step):
        cx = cy = (size - 1) / 2
        ring = size * 0.34
        dot = max(1.2, size * 0.1)

        def pixel(x, y):
            for k in range(steps):
                angle = 2 * math.pi * k / steps
                dx, dy = x - (cx + ring * math.cos(angle)), y - (cy + ring * math.sin(angle))
                if dx * dx + dy * dy <= dot * dot:
                    return 1 + (k - step) % steps  # the leading dot is the darkest
            return 0
        return pixel
    return [frame(s) for s in range(steps)]


def bar(width, height, steps=10):
    def frame(step):
        block = width // 5
        left = (step * (width + block)) // steps - block

        def pixel(x, y):
            if y in (0, height - 1) or x in (0, width - 1):
                return 3
            return 8 if left <= x < left + block else 1
        return pixel
    return [frame(s) for s in range(steps)]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, size in [('Loading16Gif', (16, 16)), ('Loading32Gif', (32, 32)), ('Loading142Gif', (142, 142)),
                       ('LoadingBigGif', (124, 124)), ('LoadingRenRenGif', (16, 11)), ('LoadingTmallGif', (128, 128)),
                       ('Loading64ShuangGif', (64, 64))]:
        width, height = size
        frames = spinner(min(width, height))
        if width != height:
            side = min(width, height)
            offset = (width - side) // 2
            frames = [(lambda f: (lambda x, y: f(x - offset, y) if 0 <= x - offset < side else 0))(f) for f in frames]
        gif(os.path.join(OUT, name + '.gif'), width, height, frames, GREYS)
    gif(os.path.join(OUT, 'LoadingBarGif.gif'), 305, 23, bar(305, 23), GREYS)

    def disc(colour, mark):
        def pixel(x, y):
            dx, dy = x - 15.5, y - 15.5
            if dx * dx + dy * dy > 15 * 15:
                return (0, 0, 0, 0)
            return (255, 255, 255, 255) if mark(x, y) else colour + (255,)
        return pixel

    def tick(x, y):
        # two strokes: down-right from (8,16) to (13,22), up-right from (13,22) to (24,10)
        def near(ax, ay, bx, by):
            t = max(0.0, min(1.0, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
            px, py = ax + t * (bx - ax), ay + t * (by - ay)
            return (x - px) ** 2 + (y - py) ** 2 <= 4.5
        return near(8, 16, 13, 22) or near(13, 22, 24, 10)

    png(os.path.join(OUT, 'True32Png.png'), 32, 32, disc((40, 170, 60), tick))
    png(os.path.join(OUT, 'TrueRed32Png.png'), 32, 32, disc((215, 40, 40), tick))
    png(os.path.join(OUT, 'TipBlack32Png.png'), 32, 32,
        disc((30, 30, 30), lambda x, y: (14 <= x <= 17 and 13 <= y <= 24) or (14 <= x <= 17 and 7 <= y <= 10)))

    def warning(x, y):
        # an orange triangle with an exclamation mark
        if y < 3 or y > 29 or abs(x - 15.5) > (y - 3) * 0.58:
            return (0, 0, 0, 0)
        if 14 <= x <= 17 and (10 <= y <= 21 or 24 <= y <= 27):
            return (255, 255, 255, 255)
        return (245, 160, 0, 255)
    png(os.path.join(OUT, 'TanHao32Png.png'), 32, 32, warning)


if __name__ == '__main__':
    main()

"""Compares two 32-bit float WAV files sample by sample and prints the largest
difference; exits with 1 when it exceeds the bound or the files do not match
in shape. Usage: compare_wav.py A.wav B.wav BOUND"""
import struct
import sys


def samples(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    code, channels, rate, _, _, bits = fmt
    assert bits == 32 and code in (3, 0xFFFE), f"{path}: not 32-bit float"
    return channels, rate, struct.unpack(f"<{len(frames) // 4}f", frames)


a, b, bound = samples(sys.argv[1]), samples(sys.argv[2]), float(sys.argv[3])
if a[:2] != b[:2] or len(a[2]) != len(b[2]):
    sys.exit(f"the files differ in shape: {a[:2]} {len(a[2])} vs {b[:2]} {len(b[2])}")
worst = max(abs(x - y) for x, y in zip(a[2], b[2]))
differing = sum(1 for x, y in zip(a[2], b[2]) if x != y)
print(f"{len(a[2])} samples, {differing} differ, largest difference {worst:.3g} (bound {bound:g})")
sys.exit(0 if worst <= bound else 1)

"""The Python tests' own audio: test signals, and WAV files read and written
with nothing but the standard library and NumPy."""
import os
import struct

import numpy as np


def signal(frames, channels=2, seed=1):
    """Sines, a click train and noise, different on each side, near -6 dBFS."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)
    rows = []
    for c in range(channels):
        tone = 0.3 * np.sin(0.013 * t * (c + 1)) + 0.1 * np.sin(0.21 * t)
        click = np.where(t % 9973 < 3, 0.4, 0.0)
        rows.append(tone + click + 0.15 * rng.uniform(-1.0, 1.0, frames))
    return np.array(rows, dtype=np.float32)


def write_wav(path, x, rate, float32=True):
    """(channels, frames) as a 32-bit float or 16-bit WAV."""
    x = np.asarray(x, dtype=np.float32)
    if float32:
        data, fmt, bits = x.T.astype("<f4").tobytes(), 3, 32
    else:
        data, fmt, bits = (np.clip(x, -1.0, 32767 / 32768) * 32768).astype("<i2").T.tobytes(), 1, 16
    channels = x.shape[0]
    block = channels * bits // 8
    header = struct.pack("<HHIIHH", fmt, channels, int(rate), int(rate) * block, block, bits)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(header) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(header)) + header)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    """A 32-bit float WAV (plain or extensible) as (channels, frames) and its rate."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:4] == b"RIFF" and blob[8:12] == b"WAVE"
    pos, channels, rate, data = 12, None, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if code == 0xFFFE:  # extensible: the sample format is its sub-format's
                code = struct.unpack("<H", body[24:26])[0]
            assert code == 3 and bits == 32, f"{path}: not 32-bit float"
        elif tag == b"data":
            data = body
        pos += 8 + size + (size & 1)
    return np.frombuffer(data, dtype="<f4").reshape(-1, channels).T, rate


def leftovers(folder, keep):
    """Every file in folder but those named in keep."""
    return sorted(set(os.listdir(folder)) - set(keep))

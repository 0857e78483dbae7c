"""Compares two 32-bit float WAV files sample by sample and prints the largest
difference; exits with 1 when it exceeds the bound or the files do not match
in shape. Usage: compare_wav.py A.wav B.wav BOUND"""
import os
import sys

import numpy as np

# The tests' one WAV reader sits with the Python tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from audio import read_float_wav

(a, rate_a), (b, rate_b), bound = read_float_wav(sys.argv[1]), read_float_wav(sys.argv[2]), float(sys.argv[3])
if a.shape != b.shape or rate_a != rate_b:
    sys.exit(f"the files differ in shape: {a.shape} at {rate_a} Hz vs {b.shape} at {rate_b} Hz")
worst = float(np.max(np.abs(a.astype(np.float64) - b.astype(np.float64)), initial=0.0))
differing = int(np.count_nonzero(a != b))
print(f"{a.size} samples, {differing} differ, largest difference {worst:.3g} (bound {bound:g})")
sys.exit(0 if worst <= bound else 1)

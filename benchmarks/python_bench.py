"""The Python module's benchmarks (run by benchmarks/python.sh): prints the
"python" section of docs/benchmarks.md.

Usage: python_bench.py BUILD_DIR WORK_DIR, with the module and tests/python on
PYTHONPATH."""
import os
import pathlib
import platform
import statistics
import subprocess
import sys
import threading
import time

import vaskel

from audio import signal
from cluster import cluster

build, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
RENDER = str(build / "tools" / "vaskel-render")
RATE = 48000
RUNS = 7


def median_seconds(run, runs=RUNS):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


# A call against the processor in C++, on the same 60 s of stereo.
# Each in fresh processes, taking turns, seven rounds: the time of one run
# depends on where its buffers happen to lie (by up to a half, in both), so
# each figure is the median of seven processes' medians of RUNS calls.
x = signal(60 * RATE)
x.tofile(work / "signal.f32")
module_timer = f"""
import statistics, sys, time, numpy, vaskel
x = numpy.fromfile(sys.argv[1], dtype=numpy.float32).reshape(2, -1)
times = []
for _ in range({RUNS}):
    start = time.perf_counter()
    vaskel.Vaskel()(x, {RATE})
    times.append(time.perf_counter() - start)
print(statistics.median(times))
"""


def timed(command):
    return float(subprocess.run(command, capture_output=True, text=True, check=True).stdout)


module_rounds, chain_rounds = [], []
for _ in range(7):
    module_rounds.append(timed([sys.executable, "-c", module_timer, work / "signal.f32"]))
    chain_rounds.append(timed([build / "benchmarks" / "vaskel-chain-time", work / "signal.f32", str(RATE), str(RUNS)]))
module_call, chain_call = statistics.median(module_rounds), statistics.median(chain_rounds)
spread = lambda rounds: f"{min(rounds) * 1000:.0f}-{max(rounds) * 1000:.0f} ms"


# Four calls, each on an object of its own, on one thread and on two.
def four_calls(threads):
    effects = [vaskel.Vaskel() for _ in range(4)]
    workers = [threading.Thread(target=lambda part: [fx(x, RATE) for fx in part], args=(effects[n::threads],))
               for n in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()


one_thread = median_seconds(lambda: four_calls(1), 3)
two_threads = median_seconds(lambda: four_calls(2), 3)


# Files: the program and the module on the same input, wall time the median of
# three runs and peak memory the largest (GNU time).
def measure(command):
    walls, peak = [], 0
    for _ in range(3):
        subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", work / "time", *command], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall, rss = (work / "time").read_text().split()
        walls.append(float(wall))
        peak = max(peak, int(rss))
    return statistics.median(walls), peak / 1024


files = []
for minutes in (10, 60):
    source = work / f"in{minutes}.wav"
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "24", source, "synth", str(minutes * 60),
                    "pinknoise", "vol", "0.3"], check=True)
    program = measure([RENDER, "--quiet", source, work / "out.wav"])
    module = measure([sys.executable, "-c", "import sys, vaskel; vaskel.render(sys.argv[1], sys.argv[2])",
                      source, work / "out.wav"])
    files.append((minutes, program, module))
    os.remove(source)


# Dask: 16 one-minute files on a private cluster of one worker, then two.
inputs = work / "batch"
inputs.mkdir()
subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "24", inputs / "take.wav", "synth", "60",
                "pinknoise", "vol", "0.3"], check=True)
names = [inputs / f"take{n:02}.wav" for n in range(16)]
for name in names:
    os.link(inputs / "take.wav", name)
rates = {}
for workers in (1, 2):
    folder = work / f"cluster{workers}"
    (folder / "out").mkdir(parents=True)
    with cluster(folder, workers) as (client, _):
        start = time.perf_counter()
        client.gather(client.map(vaskel.render, [str(n) for n in names],
                                 [str(folder / "out" / n.name) for n in names], pure=False))
        rates[workers] = len(names) / ((time.perf_counter() - start) / 60)

machine = f"{os.cpu_count()} cores, {platform.machine()}, Python {platform.python_version()}"
print(f"""## Python: the module beside the program

Measured by `benchmarks/python.sh` on this machine ({machine}). A call is the
median over seven fresh processes of each one's median of {RUNS} calls, the
module's and the C++ program's taking turns: a process's time depends on where
its buffers lie, by up to a half, so the spread of the seven is given too. A
file is the median of three runs (peak memory the largest, GNU time).

| what | time | |
|---|---|---|
| `fx(x, 48000)` on 60 s of stereo | {module_call * 1000:.1f} ms ({spread(module_rounds)}) | {module_call / chain_call:.2f}x the processor in C++: {chain_call * 1000:.1f} ms ({spread(chain_rounds)}), `vaskel-chain-time`, same signal, same blocks; the fastest processes {min(module_rounds) / min(chain_rounds):.2f}x |
| four such calls on one thread | {one_thread * 1000:.0f} ms | |
| the same on two threads | {two_threads * 1000:.0f} ms | {one_thread / two_threads:.2f}x the work of one |

| file (48 kHz stereo, 24-bit pink noise) | `vaskel-render` | `vaskel.render` |
|---|---|---|""")
for minutes, (program_wall, program_peak), (module_wall, module_peak) in files:
    print(f"| {minutes} minutes | {program_wall:.2f} s, {program_peak:.1f} MB | {module_wall:.2f} s, {module_peak:.1f} MB |")
print(f"""
On a private Dask cluster on 127.0.0.1 (one thread per worker), 16 one-minute
files through `vaskel.render`: {rates[1]:.0f} files per minute with one worker,
{rates[2]:.0f} with two ({rates[2] / rates[1]:.2f}x).""")

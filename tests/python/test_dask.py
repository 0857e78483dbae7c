"""Files rendered with vaskel.render on a private Dask cluster on 127.0.0.1, a
scheduler and two workers as processes of their own, one worker killed while
it renders: every output whole and equal to vaskel-render's."""
import os
import subprocess
import time

import vaskel

from audio import leftovers, signal, write_wav
from cluster import cluster

RENDER = os.environ["VASKEL_RENDER"]


def test_a_worker_killed_mid_render_loses_nothing(tmp_path):
    folders = {name: tmp_path / name for name in ("in", "out", "expected", "cluster")}
    for folder in folders.values():
        folder.mkdir()
    names = [f"take{n}.wav" for n in range(8)]
    for n, name in enumerate(names):
        write_wav(folders["in"] / name, signal(48000 * 60, seed=n), 48000, float32=False)
    inputs = [str(folders["in"] / name) for name in names]
    subprocess.run([RENDER, "--quiet", "--mix", "0.7", "--out-dir", folders["expected"], *inputs], check=True)

    with cluster(folders["cluster"], workers=2) as (client, workers):
        futures = client.map(vaskel.render, inputs, [str(folders["out"] / name) for name in names], mix=0.7, pure=False)

        # Both workers are rendering once two unfinished outputs are there.
        deadline = time.monotonic() + 60
        while sum(n.endswith(".part") for n in os.listdir(folders["out"])) < 2:
            assert time.monotonic() < deadline, "the workers never rendered side by side"
            time.sleep(0.002)
        workers[0].kill()
        workers[0].wait()
        # The killed render's hidden file stays until its task, run again,
        # takes it over.
        assert any(n.endswith(".part") for n in os.listdir(folders["out"]))

        client.gather(futures)

    assert leftovers(folders["out"], names) == []
    for name in names:
        assert (folders["out"] / name).read_bytes() == (folders["expected"] / name).read_bytes(), name

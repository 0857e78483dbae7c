"""A private Dask cluster on 127.0.0.1: a scheduler and its workers as
processes of their own, for the tests and the benchmarks."""
import contextlib
import os
import signal
import subprocess
import sys
import time

from distributed import Client


@contextlib.contextmanager
def cluster(folder, workers):
    """A scheduler and its workers, each with one thread and no nanny (so a
    killed worker stays dead), all stopped on the way out, pass or fail."""
    env = dict(os.environ, DASK_CONFIG=str(folder), DASK_TEMPORARY_DIRECTORY=str(folder))
    scheduler_file = folder / "scheduler.json"
    processes = []

    def start(*args):
        log = open(folder / f"process-{len(processes)}.log", "w")
        processes.append(subprocess.Popen([sys.executable, "-m", *args], env=env, stdout=log, stderr=subprocess.STDOUT,
                                          start_new_session=True))
        return processes[-1]

    try:
        start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
              "--scheduler-file", scheduler_file)
        deadline = time.monotonic() + 60
        while not scheduler_file.exists():
            assert time.monotonic() < deadline and processes[0].poll() is None, "the scheduler did not start"
            time.sleep(0.05)
        started = [start("distributed.cli.dask_worker", "--scheduler-file", scheduler_file, "--nthreads", "1",
                         "--no-nanny", "--no-dashboard", "--host", "127.0.0.1", "--name", f"w{n}",
                         "--local-directory", folder / f"w{n}") for n in range(workers)]
        with Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            client.wait_for_workers(workers, timeout=60)
            yield client, started
    finally:
        for p in processes:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(p.pid, signal.SIGKILL)
            p.wait()

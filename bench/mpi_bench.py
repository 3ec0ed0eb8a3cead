#!/usr/bin/env python3
"""infodiv-mpi on 1 and on 2 processes, one thread each (-j 1), on generated
dense non-negative matrices: the exact triple walk alone (--only triples) and
the exact column phase alone (--only columns). The two process counts run
alternately, so that both see the same load of a shared machine; printed are
the median wall time of each and the median of the paired ratios (1 process
over 2: the speed-up). The result files go to /dev/shm where it exists.

    bench/mpi_bench.py BUILD_BIN_DIR [--reps N] [--triples CxR] [--columns CxR]

mpirun runs with --oversubscribe; as root, set OMPI_ALLOW_RUN_AS_ROOT=1 and
OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def shape(text):
    columns, rows = text.split("x")
    return int(columns), int(rows)


def write_matrix(path, columns, rows, seed):
    rng = random.Random(seed)
    with open(path, "w") as f:
        for _ in range(rows):
            f.write(",".join(str(rng.randint(1, 100)) for _ in range(columns)) + "\n")


def timed(command):
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    bin_dir = sys.argv[1]
    reps = int(option("--reps", "5"))
    cases = [("triples", shape(option("--triples", "100x3000"))), ("columns", shape(option("--columns", "40x12000")))]
    scratch = "/dev/shm" if os.path.isdir("/dev/shm") else None
    print(f"{'phase':>8} {'columns x rows':>15} {'P=1 s':>8} {'P=2 s':>8} {'speed-up':>9} {'paired':>7}")
    with tempfile.TemporaryDirectory(dir=scratch) as work:
        for phase, (columns, rows) in cases:
            matrix = os.path.join(work, f"{phase}.csv")
            write_matrix(matrix, columns, rows, columns * rows)
            times = {1: [], 2: []}
            for _ in range(reps):
                for processes in (1, 2):
                    command = ["mpirun", "--oversubscribe", "-np", str(processes),
                               os.path.join(bin_dir, "infodiv-mpi"), matrix, "--only", phase, "-j", "1", "-q",
                               "--out-dir", work]
                    times[processes].append(timed(command))
            one, two = statistics.median(times[1]), statistics.median(times[2])
            paired = statistics.median(a / b for a, b in zip(times[1], times[2]))
            print(f"{phase:>8} {f'{columns} x {rows}':>15} {one:8.2f} {two:8.2f} {one / two:8.2f}x {paired:6.2f}x",
                  flush=True)


if __name__ == "__main__":
    main()

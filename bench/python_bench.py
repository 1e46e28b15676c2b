#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python package's overhead per call: a write and read-back of one port
through qdio, over the same through C (bench/port_roundtrip.c), on one libqdio
and the loadable simulated chassis, in immediate readiness where the library has
it (QDIO_READINESS=immediate; paced otherwise, where the 1 ms waits hide the
overhead). Rounds of the two alternate, and each side's best round counts.

  python_bench.py --c-program PATH [--results FILE] [--rounds N]

Runs with PYTHONPATH, QDIO_LIBRARY and QDIO_VISA_LIBRARY set as for the tests."""
import argparse
import os
import subprocess
import sys
import time

import qdio
from qdio import _library

RESOURCE = "VXI0::24::INSTR"
GOAL = 1.5


def python_round(module: qdio.Module, count: int) -> float:
    start = time.perf_counter()
    for i in range(count):
        module.write_port(0, i & 0xFF)
        if module.read_port(2) != i & 0xFF:
            raise SystemExit("python_bench: a byte did not come back")
    return (time.perf_counter() - start) * 1e6 / count


def c_round(program: str, count: int) -> float:
    result = subprocess.run([program, RESOURCE, str(count)], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"python_bench: {program}: {result.stderr.strip()}")
    return float(result.stdout)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--c-program", required=True)
    parser.add_argument("--results")
    parser.add_argument("--rounds", type=int, default=15)  # about a second in all; a busy machine needs the best of many
    arguments = parser.parse_args()
    os.environ["QDIO_READINESS"] = "immediate"  # for both sides; a library without modes ignores it

    with qdio.open(RESOURCE) as module:
        immediate = _library.LIBRARY.has("qdio_getReadinessMode") and module.readiness() == 1
        mode = "immediate" if immediate else "paced"
        count = 2000 if immediate else 100
        module.configure_port(0, direction=qdio.Direction.OUTPUT)
        python_round(module, count // 10)  # warm up
        python_times, c_times = [], []
        for _ in range(arguments.rounds):
            c_times.append(c_round(arguments.c_program, count))
            python_times.append(python_round(module, count))
    python_us, c_us = min(python_times), min(c_times)
    ratio = python_us / c_us
    figure = f"Python over C: write + read-back of one port ({mode})"
    measured = f"{ratio:.2f} ({python_us:.1f} us / {c_us:.1f} us)"
    verdict = "met" if ratio <= GOAL else "NOT met"
    print(f"FIGURE  {figure:<58} {measured:<28} {'<= ' + str(GOAL):<14} {verdict}")
    if arguments.results:
        with open(arguments.results, "a", encoding="utf-8") as results:
            results.write(f"{figure}\t{measured}\t<= {GOAL}\t{verdict}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""read_capture into DataFrames against `tickora decode` to /dev/null, on the
40,000-packet synthesized capture, in one run: interleaved repetitions, the
fastest of each.

    build/linux/python-venv/bin/python bench/read_capture_bench.py [BUILD_DIR] [--repetitions 7]

BUILD_DIR (default build/linux) holds the libraries and tools/tickora; the
package comes from the environment (the venv ctest made, or PYTHONPATH)."""
import argparse
import os
import subprocess
import tempfile
import time
from pathlib import Path

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=Path(__file__).resolve().parents[1] / "build" / "linux")
parser.add_argument("--repetitions", type=int, default=7)
a = parser.parse_args()
build = Path(a.build).resolve()
os.environ["TICKORA_LIB_DIR"] = str(build)
import tickora  # noqa: E402  (after the library folder is set)

tool = build / "tools" / "tickora"
with tempfile.TemporaryDirectory() as d:
    capture = Path(d) / "sample.pcap"
    subprocess.run([tool, "synth", capture, "--packets", "40000"], check=True, capture_output=True)
    best = {"read_capture": float("inf"), "tickora decode": float("inf")}
    records = 0
    with open(os.devnull, "wb") as null:
        for _ in range(a.repetitions):
            start = time.perf_counter()
            c = tickora.read_capture(capture)
            best["read_capture"] = min(best["read_capture"], time.perf_counter() - start)
            records = len(c.mbp) + len(c.ticker) + len(c.spot)
            del c
            start = time.perf_counter()
            subprocess.run([tool, "decode", capture], stdout=null, stderr=null, check=True)
            best["tickora decode"] = min(best["tickora decode"], time.perf_counter() - start)
    size = capture.stat().st_size
print(f"capture: 40000 packets, {size / 1e6:.1f} MB, {records} records")
for name, seconds in best.items():
    print(f"{name:>16}: {seconds * 1e3:7.1f} ms  {records / seconds / 1e6:5.2f} million records/s")
print(f"read_capture / tickora decode speed: {best['tickora decode'] / best['read_capture']:.2f}")

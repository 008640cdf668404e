"""Where the tests find the build: TICKORA_LIB_DIR (the Linux build folder:
the libraries, tools/tickora, the golden cases) and the source tree."""
import os
import subprocess
from pathlib import Path

import pytest

import tickora._native

SOURCE = Path(__file__).resolve().parents[2]
BUILD = tickora._native.library_dir()
TOOL = BUILD / "tools" / "tickora"


def tool(*args, **kwargs):
    return subprocess.run([str(TOOL), *map(str, args)], capture_output=True, check=True, **kwargs)


def synth(path, packets=300, seed=1, layout="fo"):
    tool("synth", path, "--packets", packets, "--seed", seed, "--layout", layout)
    return path


@pytest.fixture(scope="session")
def captures(tmp_path_factory):
    """Synthesized captures: F&O and CM samples of 300 packets."""
    d = tmp_path_factory.mktemp("captures")
    return {layout: synth(d / f"{layout}.pcap", layout=layout) for layout in ("fo", "cm")}


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """A test run in an empty directory of its own (the libraries write
    files in the current directory)."""
    monkeypatch.chdir(tmp_path)
    return tmp_path

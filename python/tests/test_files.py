"""A user's own tickora.log in the current directory: no entry point of the
package creates, empties or writes it, nor any other file not named.
Loading a profile library does, as documented, unless log_dir puts its log
elsewhere. Each case runs in a fresh interpreter, where no library is
loaded yet."""
import subprocess
import sys

import pytest

import tickora

MINE = b"a file of the user's own\r\n"

ENTRY_POINTS = {
    "read_capture": "tickora.read_capture(CAPTURE)",
    "read_capture of a file object": "tickora.read_capture(open(CAPTURE, 'rb'))",
    "a Capture whose layout does not fit":
        "print(repr(tickora.read_capture(CAPTURE, layout='cm')))",
    "packets": "print(len(list(tickora.packets(CAPTURE))))",
    "listen imported": "from tickora import listen",
    "Library with log_dir": "lib = tickora.Library('full', log_dir='logs')\n"
                            "lib.RecvDataAndProcessMBP(0xF4A1, '239.1.2.3', 7208, 1)",
}


def python(code, folder, *args):
    return subprocess.run([sys.executable, *args] if args else [
        sys.executable, "-c", f"import tickora, warnings\nwarnings.simplefilter('ignore')\n{code}"],
        cwd=folder, capture_output=True, text=True)


@pytest.fixture
def beside_mine(tmp_path):
    """An empty folder but for the user's tickora.log and a logs/ folder."""
    (tmp_path / "tickora.log").write_bytes(MINE)
    (tmp_path / "logs").mkdir()
    return tmp_path


def listing(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


@pytest.mark.parametrize("name", ENTRY_POINTS)
def test_an_entry_point_leaves_the_users_tickora_log_alone(name, captures, beside_mine):
    code = ENTRY_POINTS[name].replace("CAPTURE", repr(str(captures["fo"])))
    done = python(code, beside_mine)
    assert done.returncode == 0, done.stderr
    assert (beside_mine / "tickora.log").read_bytes() == MINE
    extra = ["logs/tickora.log"] if "log_dir" in name else []
    assert listing(beside_mine) == sorted(["logs", "tickora.log"] + extra)
    if extra:
        assert b"Trivial logger in main()." in (beside_mine / "logs" / "tickora.log").read_bytes()


@pytest.mark.parametrize("command", [["summary"], ["plot", "--token", 0, "-o", "chart.png"]])
def test_the_command_leaves_the_users_tickora_log_alone(command, captures, beside_mine):
    c = tickora.read_capture(captures["fo"])
    args = [str(int(c.mbp.token.iloc[0])) if a == 0 else a for a in command]
    done = python(None, beside_mine, "-m", "tickora", args[0], str(captures["fo"]), *args[1:])
    assert done.returncode == 0, done.stderr
    assert (beside_mine / "tickora.log").read_bytes() == MINE
    assert listing(beside_mine) == sorted(["logs", "tickora.log"] + (
        ["chart.png"] if "plot" in command else []))


# Each: what it runs, prints, leaves in the user's tickora.log and whether
# logs/tickora.log is made; the process's current directory is the same
# after it.
LOADS = {
    # As documented: the log in the current directory, created or emptied.
    "without log_dir": ("tickora.Library('full')", "", b"", False),
    # The loading thread alone in logs/: the process stays where it was.
    "with log_dir": ("seen = []\n"
                     "load = ctypes.CDLL\n"
                     "def watched(*a, **k):\n"
                     "    seen.append((os.getcwd(), os.readlink('/proc/self/cwd')))\n"
                     "    return load(*a, **k)\n"
                     "tickora.library.ctypes.CDLL = watched\n"
                     "tickora.Library('full', log_dir='logs')\n"
                     "tickora.library.ctypes.CDLL = load\n"
                     "assert seen[-1] == (os.path.abspath('logs'), os.getcwd()), seen",
                     "", MINE, True),
    # Where a thread may not have a directory of its own: the process's,
    # changed back after the load, and after a load that failed.
    "with log_dir, changing the process's": (
        "tickora.library._unshare = None\n"
        "tickora.Library('full', log_dir='logs')\n"
        "try:\n"
        "    tickora.Library(os.path.abspath('tickora.log'), log_dir='logs')\n"
        "except OSError:\n"
        "    pass", "", MINE, True),
    "with a log_dir that is not there": (
        "try:\n"
        "    tickora.Library('full', log_dir='nowhere')\n"
        "except FileNotFoundError as e:\n"
        "    print(e)", "[Errno 2] no such folder for the library's log: 'nowhere'\n", MINE, False),
}


@pytest.mark.parametrize("name", LOADS)
def test_loading_a_profile_library_puts_its_log_where_asked(name, beside_mine):
    code, printed, left, logged = LOADS[name]
    done = python("import ctypes, os\nimport tickora.library\nhere = os.getcwd()\n" + code +
                  "\nassert os.getcwd() == here, os.getcwd()", beside_mine)
    assert (done.returncode, done.stdout) == (0, printed), done.stderr
    assert (beside_mine / "tickora.log").read_bytes() == left
    assert (beside_mine / "logs" / "tickora.log").exists() == logged


def test_log_dir_for_a_library_loaded_already_warns(beside_mine):
    done = python("tickora.Library('minimal', log_dir='logs')\n"
                  "warnings.simplefilter('error')\n"
                  "try:\n"
                  "    tickora.Library('minimal', log_dir='.')\n"
                  "except UserWarning as w:\n"
                  "    print(w)", beside_mine)
    assert done.stdout.endswith("minimal/libtickora.so is loaded in this process already: its log "
                                "stays where the first load put it, not in log_dir\n"), done.stderr
    assert (beside_mine / "tickora.log").read_bytes() == MINE

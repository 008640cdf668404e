"""The page of `tickora serve` live, in a real browser: a sample capture
replayed by `tickora replay` into a multicast group while `tickora serve`
receives it; the status strip's counts against what was sent (a drop
shown as one), the market watch against `tickora decode` of the capture,
the values that changed flashing. It runs only in a private network
namespace whose one interface is loopback (in_namespace.sh makes it) and
refuses to run anywhere else."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import (TIMEOUT, TOOL, Serve, browser, count, decode_rows,  # noqa: E402
                           expected_cells, last_records, page_cells, severe_console_messages,
                           shown_as_expected, status_strip, synth, wait_for)

GROUP, PORT = "239.192.28.1", 62828


def joined(group):
    """Whether a socket here has joined `group`: /proc/net/igmp lists each
    membership's address as a 32-bit number in hexadecimal."""
    parts = [int(p) for p in group.split(".")]
    forms = {"".join(f"{p:02X}" for p in parts), "".join(f"{p:02X}" for p in reversed(parts))}
    with open("/proc/net/igmp") as f:
        return any(line.split()[0] in forms for line in f if line.startswith("\t"))


class PageLive(unittest.TestCase):
    def setUp(self):
        if os.listdir("/sys/class/net") != ["lo"]:
            self.fail("interfaces besides loopback here: this test runs only in its own "
                      "network namespace (scripts/in_namespace.sh)")
        self.folder = tempfile.mkdtemp(prefix="tickora-serve-live-")
        self.driver = None

    def tearDown(self):
        if self.driver:
            self.driver.quit()
            shutil.rmtree(self.driver.profile, ignore_errors=True)
        shutil.rmtree(self.folder)

    def test_replay_received_and_shown(self):
        capture = synth(self.folder, group=GROUP, port=PORT)
        rows, packets = decode_rows(capture)
        with Serve("--group", GROUP, "--port", PORT) as serve:
            wait_for(lambda: joined(GROUP), f"a membership of {GROUP}")
            self.driver = browser()
            self.driver.get(f"http://127.0.0.1:{serve.port}/")
            wait_for(lambda: status_strip(self.driver)["state"] == "live", "the live state")
            self.assertEqual(status_strip(self.driver)["source"], f"{GROUP}:{PORT} (live)")

            # Values that change flash while the capture plays at its pace.
            replay = subprocess.Popen([TOOL, "replay", capture, "--group", GROUP, "--port",
                                       str(PORT)], stdout=subprocess.PIPE, text=True)
            flashed = wait_for(lambda: self.driver.execute_script(
                "return document.getAnimations().length > 0;") or replay.poll() is not None,
                "a flash or the replay's end")
            out, _ = replay.communicate(timeout=TIMEOUT)
            self.assertEqual(replay.returncode, 0)
            sent = int(out.split("replay: sent ")[1].split()[0])
            self.assertEqual(sent, packets)

            def settled():
                s = status_strip(self.driver)
                received = int(s["packets"].replace(",", ""))
                dropped = int(s["drops"].split(":")[0].replace(",", ""))
                return received + dropped == sent and s

            s = wait_for(settled, "every packet sent received or counted as dropped")
            self.assertIs(flashed, True)
            if s["drops"] != "0":
                # A gap is shown, never hidden: the rows then lag the sender.
                self.assertRegex(s["drops"], r"^[\d,]+: a gap$")
                return
            self.assertEqual((s["packets"], s["records"], s["malformed"]),
                             (count(packets), count(len(rows)), "0"))
            expected = expected_cells(last_records(rows))
            wait_for(lambda: shown_as_expected(page_cells(self.driver), expected) == expected,
                     "the market watch as decode gives it")
            self.assertEqual(severe_console_messages(self.driver), [])
            status, text = serve.stop()
        self.assertEqual(status, 0)
        self.assertIn(f"tickora serve: {packets} packets, {len(rows)} records (0 malformed), "
                      "0 datagrams dropped by the kernel, 1 client served\n", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The load runs of `tickora serve` (scripts/serve_load.sh runs this in a
private network namespace whose one interface is loopback):

1. Burst: 100,000 packets of a sample capture sent at the fastest rate
   (`tickora replay --speed 0`) into `tickora serve` with three headless
   browsers on its page. Shows serve's kernel drop count next to what each
   page's status strip shows, serve's processor time and resident memory,
   and then the same burst into `tickora record` with its counts.
2. A stalled client: `tickora serve` plays a sample capture of about
   1,000,000 records (150,000 packets) at 50 times its pace while a client
   asks for the events and never reads them. Shows serve's resident memory
   at the start, as the records arrive and at the end.

Fails when a page shows another drop count than serve's own, or the
stalled client grows serve's memory by more than 8 MB.

    /usr/bin/python3 scripts/serve_load.py BUILD_DIR"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

build = os.path.realpath(sys.argv[1])
source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ["TICKORA_TOOL"] = os.path.join(build, "tools", "tickora")
sys.path.insert(0, os.path.join(source, "tests", "tools", "serve"))
from page_live_test import joined  # noqa: E402
from serve_support import (  # noqa: E402
    TOOL, Serve, browser, run_tool, status_strip, synth, wait_for)

GROUP, PORT = "239.192.28.2", 62829
BURST = 100000
STALLED_PACKETS, STALLED_SPEED = 150000, 50
MEMORY_SLACK_KB = 8 * 1024


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def settled(serve):
    """serve's packets and drops once they stop changing."""
    last = None
    while True:
        snapshot = serve.json("/snapshot.json")
        now = (snapshot["packets"], snapshot["dropped"])
        if now == last:
            return now
        last = now
        time.sleep(2)


def burst(work):
    print(f"== burst: {BURST:,} packets at the fastest send rate into tickora serve, "
          "three browsers on its page")
    capture = synth(work, packets=BURST, group=GROUP, port=PORT)
    drivers = []
    try:
        with Serve("--group", GROUP, "--port", PORT) as serve:
            pid = serve.process.pid
            wait_for(lambda: joined(GROUP), f"a membership of {GROUP}")
            for _ in range(3):
                driver = browser()
                drivers.append(driver)
                driver.get(f"http://127.0.0.1:{serve.port}/")
                wait_for(lambda: status_strip(driver)["state"] == "live", "the live page")
            cpu, rss = cpu_seconds(pid), rss_kb(pid)
            start = time.monotonic()
            _, out, _ = run_tool("replay", capture, "--group", GROUP, "--port", PORT, "--speed", 0)
            sent_in = time.monotonic() - start
            print(out.strip())
            packets, dropped = settled(serve)
            shown = [wait_for(lambda d=d: status_strip(d)["drops"].split(":")[0].replace(",", "")
                              == str(dropped) and status_strip(d)["drops"],
                              "the page's drop count") for d in drivers]
            print(f"tickora serve: received {packets:,}, dropped by the kernel {dropped:,} "
                  f"(sent in {sent_in:.2f} s); the three pages show drops: {shown}")
            print(f"tickora serve during the burst: {cpu_seconds(pid) - cpu:.2f} s of processor "
                  f"time, resident memory {rss / 1024:.1f} MB before, {rss_kb(pid) / 1024:.1f} MB "
                  "after")
            status, text = serve.stop()
            print("".join(line for line in text.splitlines(True)[-2:]), end="")
            if status != 0:
                raise SystemExit("serve_load: tickora serve failed")
    finally:
        for d in drivers:
            d.quit()
            shutil.rmtree(d.profile, ignore_errors=True)

    output = os.path.join(work, "burst.pcap")
    record = subprocess.Popen([TOOL, "record", "--group", GROUP, "--port", str(PORT), "-o", output,
                               "--report-seconds", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
    wait_for(lambda: joined(GROUP), f"record's membership of {GROUP}")
    run_tool("replay", capture, "--group", GROUP, "--port", PORT, "--speed", 0)
    time.sleep(2)
    record.send_signal(signal.SIGINT)
    out, _ = record.communicate(timeout=60)
    print("the same burst into tickora record:")
    print(out.strip())
    return all(s.split(":")[0].replace(",", "") == str(dropped) for s in shown)


def stalled(work):
    print()
    print(f"== a stalled client: {STALLED_PACKETS:,} packets played at {STALLED_SPEED}x, a client "
          "of the events that never reads")
    capture = synth(work, packets=STALLED_PACKETS)
    with Serve(capture, "--speed", STALLED_SPEED) as serve:
        pid = serve.process.pid
        client = socket.socket()
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.connect(("127.0.0.1", serve.port))
        client.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{serve.port}\r\n\r\n".encode())
        time.sleep(1)
        start = rss_kb(pid)
        most = start
        print(f"resident memory at the start: {start / 1024:.1f} MB")
        while not serve._line("played to its end"):
            time.sleep(5)
            now = rss_kb(pid)
            most = max(most, now)
            records = serve.json("/snapshot.json")["records"]
            print(f"  {records:>9,} records: {now / 1024:.1f} MB resident")
        end = rss_kb(pid)
        print(f"resident memory at the end: {end / 1024:.1f} MB (at most {most / 1024:.1f} MB)")
        client.close()
        status, text = serve.stop()
        print("".join(line for line in text.splitlines(True)[-2:]), end="")
    return status == 0 and most - start <= MEMORY_SLACK_KB


def main():
    work = tempfile.mkdtemp(prefix="tickora-serve-load-")
    try:
        ok = burst(work)
        ok = stalled(work) and ok
    finally:
        shutil.rmtree(work)
    if not ok:
        raise SystemExit("serve_load: a page showed another drop count, or memory grew")


main()

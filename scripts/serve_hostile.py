#!/usr/bin/python3
"""tickora serve against hostile local clients, with figures: what many
ranges, idle connections and non-reading clients cost it, how long Ctrl-C
takes with 500 connections held, and what a flood of new instruments sent
live costs it. After a build (about two minutes):

    scripts/in_namespace.sh /usr/bin/python3 scripts/serve_hostile.py [TOOL]

TOOL is build/linux/tools/tickora by default; TICKORA_SYNTH names the tool
that makes the captures, if another. The live part sends only on
loopback: run it in the private network namespace above, as shown."""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

TOOL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/linux/tools/tickora")
# The captures are made by this tool (an older one may lack synth --instruments).
SYNTH = os.environ.get("TICKORA_SYNTH", TOOL)
GROUP, PORT = "239.1.2.3", 62625


def memory(pid):
    """Resident memory now and at most, MB."""
    with open(f"/proc/{pid}/status") as f:
        text = f.read()
    now = int(re.search(r"VmRSS:\s+(\d+)", text).group(1)) / 1024
    most = int(re.search(r"VmHWM:\s+(\d+)", text).group(1)) / 1024
    return now, most


def cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def get(port, path="/snapshot.json", timeout=3.0, extra=""):
    """(seconds, bytes of the answer) or (None, 0) when it failed."""
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{extra}\r\n".encode())
            size = 0
            while True:
                s.settimeout(max(0.01, timeout - (time.monotonic() - started)))
                chunk = s.recv(1 << 16)
                if not chunk:
                    break
                size += len(chunk)
        return time.monotonic() - started, size
    except OSError:
        return None, 0


def probes(port, n, timeout=3.0):
    times = [get(port, timeout=timeout)[0] for _ in range(n)]
    ok = [t for t in times if t is not None]
    return f"{len(ok)} of {n} answered" + (f", slowest {max(ok):.3f} s" if ok else "")


class Serve:
    def __init__(self, *args):
        self.process = subprocess.Popen([TOOL, "serve", *args, "--http", "127.0.0.1:0"],
                                        stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = []
        line = self.process.stderr.readline()
        self.lines.append(line)
        self.port = int(re.search(r"127\.0\.0\.1:(\d+)/", line).group(1))
        threading.Thread(target=lambda: self.lines.extend(self.process.stderr),
                         daemon=True).start()

    def wait_line(self, text):
        while not any(text in line for line in self.lines):
            time.sleep(0.05)

    def stop(self):
        started = time.monotonic()
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=300)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return time.monotonic() - started


def hold(port, n):
    return [socket.create_connection(("127.0.0.1", port)) for _ in range(n)]


def non_readers(port, n, head):
    held = []
    for _ in range(n):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", port))
        s.setblocking(False)
        try:
            s.sendall(head.encode())
        except OSError:
            pass
        held.append(s)
    return held


def capture_clients(capture):
    serve = Serve(capture, "--speed", "0")
    serve.wait_line("played to its end")
    pid, port = serve.process.pid, serve.port
    print(f"serve {os.path.basename(capture)}: resident {memory(pid)[0]:.1f} MB")

    ranges = ",".join(["0-"] * 2650)
    head = f"GET /snapshot.json HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nRange: bytes={ranges}\r\n\r\n"
    cpu0 = cpu(pid)
    slow = non_readers(port, 24, head)
    time.sleep(5)
    now, most = memory(pid)
    print(f"24 clients, 2,650 ranges each, not reading: resident {now:.1f} MB (at most "
          f"{most:.1f}), {cpu(pid) - cpu0:.2f} s of processor time; /snapshot.json meanwhile "
          f"{probes(port, 3)}")
    for s in slow:
        s.close()
    time.sleep(1)
    print(f"  after they closed: resident {memory(pid)[0]:.1f} MB")
    whole = get(port)[1]
    one_byte = "Range: bytes=" + ",".join(f"{i}-{i}" for i in range(1000)) + "\r\n"
    print(f"1,000 one-byte ranges: an answer of {get(port, extra=one_byte)[1]:,} bytes (the whole "
          f"snapshot: {whole:,})")

    idle = hold(port, 500)
    time.sleep(1)
    print(f"500 idle connections: /snapshot.json {probes(port, 14)}")
    stopped = serve.stop()
    print(f"Ctrl-C with the 500 held: ended in {stopped:.2f} s, status {serve.process.returncode}")
    for s in idle:
        s.close()


def flood(folder):
    capture = os.path.join(folder, "flood.pcap")
    subprocess.run([SYNTH, "synth", capture, "--packets", "300000", "--instruments", "300000",
                    "--group", GROUP, "--port", str(PORT)], check=True,
                   stderr=subprocess.DEVNULL)
    serve = Serve("--group", GROUP, "--port", str(PORT))
    time.sleep(0.5)
    pid, port = serve.process.pid, serve.port
    most = 0.0
    sender = subprocess.Popen([TOOL, "replay", capture, "--group", GROUP, "--port", str(PORT),
                               "--speed", "0"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    while sender.poll() is None:
        most = max(most, memory(pid)[0])
        time.sleep(0.1)
    time.sleep(1)
    took, size = get(port, timeout=60)
    now, high = memory(pid)
    serve.stop()
    text = "".join(serve.lines)
    counts = re.search(r"tickora serve: (\d+) packets?, .*?(\d+) datagrams? dropped", text)
    print(f"flood of 300,000 instruments live: resident {now:.1f} MB (at most {high:.1f}); "
          f"/snapshot.json {size:,} bytes in {took:.2f} s; received {counts.group(1)}, "
          f"dropped {counts.group(2)}")
    for line in serve.lines:
        if "at most" in line and "instruments" in line:
            print("  " + line.strip())


def main():
    with tempfile.TemporaryDirectory(prefix="tickora-hostile-") as folder:
        capture = os.path.join(folder, "cap.pcap")
        subprocess.run([SYNTH, "synth", capture, "--packets", "200000"], check=True,
                       stderr=subprocess.DEVNULL)
        capture_clients(capture)
        flood(folder)


if __name__ == "__main__":
    main()

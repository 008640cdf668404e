"""`tickora serve` against clients that want to hurt it and inputs that
never come: many ranges, hundreds of idle connections and readers that do
not read, Ctrl-C with all of them held, a flood of instruments, a capture
that waits for a writer, a closed or full standard error."""

import os
import re
import signal
import socket
import subprocess
import sys
import shutil
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import (  # noqa: E402
    TIMEOUT, TOOL, Events, Serve, request, sample, synth, wait_for)

IDLE = 500  # connections held open without a word


def probe(port, path="/snapshot.json", seconds=1.0):
    """A GET answered whole within `seconds`: (status, body), or raises."""
    deadline = time.monotonic() + seconds
    with socket.create_connection(("127.0.0.1", port), timeout=seconds) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        answer = b""
        while True:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    if time.monotonic() > deadline:
        raise TimeoutError(f"{path} took over {seconds} s")
    head, _, body = answer.partition(b"\r\n\r\n")
    return int(head.split()[1]), body


def idle_connections(port, n=IDLE):
    return [socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) for _ in range(n)]


def non_readers(port, n, path="/snapshot.json"):
    """Clients that ask and then never read their answer."""
    clients = []
    for _ in range(n):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", port))
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        clients.append(s)
    return clients


def close_all(sockets):
    for s in sockets:
        s.close()


def resident_at_most(text):
    """The closing line's high-water mark of resident memory, in MB."""
    return float(re.search(r"resident memory [\d.]+ MB, at most ([\d.]+) MB", text).group(1))


class Clients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tickora-serve-")
        cls.capture = synth(cls.folder, packets=2000)
        cls.serve = Serve(cls.capture, "--speed", 0)
        cls.serve.wait_line(r"played to its end")
        cls.port = cls.serve.port
        cls.whole = cls.serve.get("/snapshot.json")[2]

    @classmethod
    def tearDownClass(cls):
        cls.serve.__exit__()
        shutil.rmtree(cls.folder)

    def test_ranges_get_the_whole_resource(self):
        for what, ranges in [("2,650 open ranges", ",".join(["0-"] * 2650)),
                             ("1,000 one-byte ranges", ",".join(f"{i}-{i}" for i in range(1000))),
                             ("one range", "0-9")]:
            with self.subTest(what):
                status, headers, body = request(
                    self.port, f"GET /snapshot.json HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                    f"Range: bytes={ranges}\r\n\r\n")
                self.assertEqual((status, body), (200, self.whole))
                self.assertEqual(headers["content-length"], [str(len(body.encode()))])
                self.assertNotIn("content-range", headers)

    def test_idle_and_non_reading_clients_do_not_lock_the_page_out(self):
        idle = idle_connections(self.port)
        # Non-readers of the snapshot, and the events' clients that never read.
        slow = non_readers(self.port, 24) + non_readers(self.port, 16, "/events")
        try:
            for _ in range(10):
                status, body = probe(self.port)
                self.assertEqual(status, 200)
                self.assertEqual(body.decode(), self.whole)
            self.assertEqual(probe(self.port, "/")[0], 200)
        finally:
            close_all(idle + slow)

    def test_more_connections_than_places(self):
        # Past the places for connections, the longest waiting for its
        # request gives way: a new client is still served.
        idle = idle_connections(self.port, 700)
        try:
            self.assertEqual(probe(self.port)[0], 200)
            gone = 0
            for s in idle[:200]:
                s.settimeout(0.5)
                try:
                    gone += s.recv(1) == b""
                except (socket.timeout, ConnectionResetError):
                    pass
            self.assertGreater(gone, 0, "no connection gave way")
        finally:
            close_all(idle)

    def test_a_request_that_does_not_come_in_time(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT) as s:
            s.sendall(b"GET / HTTP/1.1\r\n")
            started = time.monotonic()
            answer = b""
            while chunk := s.recv(4096):
                answer += chunk
        self.assertTrue(answer.startswith(b"HTTP/1.1 408 Request Timeout\r\n"), answer)
        self.assertTrue(answer.endswith(b"\r\n\r\n408 the request took too long\n"), answer)
        self.assertLess(time.monotonic() - started, 12)


class Stopping(unittest.TestCase):
    def test_ctrl_c_with_idle_and_non_reading_clients(self):
        with sample() as capture, Serve(capture, "--speed", 0) as serve:
            serve.wait_line(r"played to its end")
            held = idle_connections(serve.port) + non_readers(serve.port, 24)
            events = Events(serve.port)
            wait_for(lambda: events.events, "the snapshot")
            try:
                started = time.monotonic()
                status, text = serve.stop()
                took = time.monotonic() - started
            finally:
                close_all(held)
                events.close()
        self.assertEqual(status, 0)
        self.assertLess(took, 1.0)
        self.assertIn("1 client served\n", text)

    def run_until_signal(self, argv, signum, **popen):
        """Starts `argv`, signals it after half a second: (status, seconds it
        took to end after the signal)."""
        process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   **popen)
        try:
            time.sleep(0.5)
            started = time.monotonic()
            process.send_signal(signum)
            status = process.wait(timeout=TIMEOUT)
            return status, time.monotonic() - started
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            if process.stdin:
                process.stdin.close()

    def test_signals_while_waiting_for_the_capture(self):
        folder = tempfile.mkdtemp(prefix="tickora-serve-")
        try:
            fifo = os.path.join(folder, "feed")
            os.mkfifo(fifo)
            base = [TOOL, "serve", "--http", "127.0.0.1:0"]
            for what, argv, popen in [
                    ("a pipe that stays silent", base + ["-"], {"stdin": subprocess.PIPE}),
                    ("a FIFO with no writer", base + [fifo], {"stdin": subprocess.DEVNULL})]:
                for signum in (signal.SIGINT, signal.SIGTERM):
                    with self.subTest(what, signal=signum.name):
                        status, took = self.run_until_signal(argv, signum, **popen)
                        self.assertEqual(status, -signum)
                        self.assertLess(took, 1.0)
        finally:
            shutil.rmtree(folder)

    def test_ctrl_c_while_the_capture_waits_for_more(self):
        # The first half of a capture through a pipe that then stays open:
        # the decoding waits for bytes that never come, Ctrl-C still ends it.
        # (A layout given: picking one would wait for the first packets.)
        with sample(packets=20000) as capture:
            with open(capture, "rb") as f:
                data = f.read()
            process = subprocess.Popen([TOOL, "serve", "-", "--speed", "0", "--layout", "fo",
                                        "--http", "127.0.0.1:0"], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            lines = []

            def read():
                for line in process.stderr:
                    lines.append(line.decode())

            def write():
                try:
                    process.stdin.write(data[:len(data) // 2])
                    process.stdin.flush()
                except OSError:
                    pass

            readers = [threading.Thread(target=read, daemon=True),
                       threading.Thread(target=write, daemon=True)]
            for t in readers:
                t.start()
            try:
                wait_for(lambda: any("open http://" in line for line in lines), "the address")
                time.sleep(0.5)
                started = time.monotonic()
                process.send_signal(signal.SIGINT)
                status = process.wait(timeout=TIMEOUT)
                took = time.monotonic() - started
                readers[0].join(timeout=TIMEOUT)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                for f in (process.stdin, process.stderr):
                    try:
                        f.close()
                    except OSError:
                        pass
        self.assertEqual(status, 0, "".join(lines))
        self.assertLess(took, 1.5)
        self.assertRegex("".join(lines), r"tickora serve: \d+ packets, ")


class Flood(unittest.TestCase):
    def test_instruments_past_the_limit_are_counted_and_said(self):
        limit = 1000
        with sample(packets=4000, instruments=5000) as capture, \
                Serve(capture, "--speed", 0, "--max-instruments", limit) as serve:
            serve.wait_line(r"played to its end")
            events = Events(serve.port)
            _, first = wait_for(lambda: events.events and events.events[0], "the first event")
            events.close()
            snapshot = serve.json("/snapshot.json")
            status, text = serve.stop()
        self.assertEqual(status, 0)
        self.assertEqual(len(first["rows"]), limit)
        s = first["status"]
        self.assertEqual((s["instruments"], s["instrument_limit"]), (limit, limit))
        self.assertGreater(s["past_limit"], 0)
        self.assertEqual(len({r["token"] for r in snapshot["mbp"] + snapshot["ticker"]}) +
                         len(snapshot["spot"]), limit)
        records = "1 record" if s["past_limit"] == 1 else f"{s['past_limit']} records"
        self.assertIn(f"tickora serve: the market held at most {limit} instruments "
                      f"(--max-instruments); {records} of further instruments were counted, "
                      "not shown\n", text)
        # Each instrument takes at most about 8.5 KB: a thousand are well
        # within what the program takes besides.
        if not os.environ.get("TICKORA_SANITIZED"):
            self.assertLess(resident_at_most(text), 64)


class StandardError(unittest.TestCase):
    def test_a_closed_or_full_standard_error(self):
        with sample(packets=20) as capture:
            for what, stderr in [("closed", "closed"), ("full", "/dev/full")]:
                with self.subTest(what), socket.socket() as free:
                    free.bind(("127.0.0.1", 0))
                    port = free.getsockname()[1]
                    free.close()
                    if stderr == "closed":
                        popen = {"preexec_fn": lambda: os.close(2), "stderr": None}
                    else:
                        popen = {"stderr": open(stderr, "w")}
                    process = subprocess.Popen(
                        [TOOL, "serve", capture, "--speed", "0", "--http", f"127.0.0.1:{port}"],
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, **popen)
                    try:
                        def served():
                            try:
                                return probe(port)[0] == 200
                            except OSError:
                                return process.poll() is not None
                        wait_for(served, "the snapshot")
                        process.send_signal(signal.SIGINT)
                        self.assertEqual(process.wait(timeout=TIMEOUT), 0)
                    finally:
                        if process.poll() is None:
                            process.kill()
                            process.wait()
                        if popen.get("stderr"):
                            popen["stderr"].close()


if __name__ == "__main__":
    unittest.main(verbosity=2)

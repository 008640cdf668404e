"""What the tests of `tickora serve` share: the tool run as a user runs it
(a sample capture, `tickora decode`'s rows, `tickora serve` on a free
loopback port, ended with Ctrl-C), raw HTTP requests, the server's events,
and a headless browser on the page.

The environment names the tool (TICKORA_TOOL), the build folder with the
decoding library (TICKORA_LIB_DIR) and a folder for files the tests keep
(TICKORA_TEST_OUT)."""

import contextlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

TOOL = os.environ["TICKORA_TOOL"]
TIMEOUT = 60  # seconds any one wait may take before a test fails


def run_tool(*args, check=True):
    """Runs the tool to its end: (exit status, stdout, stderr)."""
    done = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True,
                          timeout=TIMEOUT)
    if check and done.returncode != 0:
        raise AssertionError(f"tickora {' '.join(map(str, args))}: {done.stderr}")
    return done.returncode, done.stdout, done.stderr


def synth(folder, packets=300, **options):
    """A sample capture in `folder`."""
    path = os.path.join(folder, "sample.pcap")
    extra = [x for k, v in options.items() for x in (f"--{k}", v)]
    run_tool("synth", "--packets", packets, *extra, path)
    return path


@contextlib.contextmanager
def sample(packets=300, **options):
    """A sample capture in a folder of its own, removed afterwards."""
    folder = tempfile.mkdtemp(prefix="tickora-serve-")
    try:
        yield synth(folder, packets, **options)
    finally:
        shutil.rmtree(folder)


def decode_rows(capture):
    """`tickora decode --format json` of the capture: its rows, and the
    summary line's packet count."""
    _, out, err = run_tool("decode", "--format", "json", capture)
    packets = int(re.search(r"tickora decode: (\d+) packets?", err).group(1))
    return [json.loads(line) for line in out.splitlines()], packets


def last_records(rows):
    """The last decoded row of each token (market by price, ticker) and
    each spot price, by kind: {"mbp": {token: row}, ...}."""
    last = {"mbp": {}, "ticker": {}, "spot": {}}
    for row in rows:
        last[row["kind"]][row["name"] if row["kind"] == "spot" else row["token"]] = row
    return last


def wait_for(ready, what, seconds=TIMEOUT, step=0.05):
    end = time.monotonic() + seconds
    while True:
        value = ready()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"no {what} within {seconds} s")
        time.sleep(step)


class Serve:
    """`tickora serve ARGS` on a free loopback port, its standard error
    collected as it comes."""

    def __init__(self, *args):
        self.process = subprocess.Popen([TOOL, "serve", *map(str, args), "--http", "127.0.0.1:0"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        opened = wait_for(lambda: self._line(r"open http://127\.0\.0\.1:(\d+)/") or
                          self.process.poll() is not None, "address on standard error")
        if opened is True:
            raise AssertionError("tickora serve ended at start: " + "".join(self.lines))
        self.port = int(opened.group(1))

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line)

    def _line(self, pattern):
        for line in list(self.lines):
            m = re.search(pattern, line)
            if m:
                return m

    def wait_line(self, pattern):
        return wait_for(lambda: self._line(pattern), f"line /{pattern}/ on standard error")

    def get(self, path):
        """(status, headers, body) of a GET."""
        return request(self.port, f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n")

    def json(self, path):
        status, _, body = self.get(path)
        assert status == 200, (path, status, body)
        return json.loads(body)

    def stop(self):
        """Ctrl-C: (exit status, standard error)."""
        self.process.send_signal(signal.SIGINT)
        status = self.process.wait(timeout=TIMEOUT)
        self._reader.join(timeout=TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()
        return status, "".join(self.lines)

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            self.process.stdout.close()
            self.process.stderr.close()


def request(port, head, body=b""):
    """Sends a request as written and reads the answer to the end (the
    server closes each connection): (status, {header: value}, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as s:
        try:
            s.sendall((head.encode() if isinstance(head, str) else head) + body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before all was read: the answer is there
        answer = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    return int(lines[0].split()[1]), headers, body.decode("utf-8", "replace")


class Events:
    """A client of /events: the events as they arrive, read on a thread."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.socket.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        self.events = []
        self.status = None
        self._buffer = b""
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        head = b""
        try:
            while b"\r\n\r\n" not in head:
                chunk = self.socket.recv(4096)
                if not chunk:
                    break
                head += chunk
            first, _, rest = head.partition(b"\r\n\r\n")
            self.status = int(first.split(b"\r\n")[0].split()[1])
            self._buffer = rest
            self._events()
            while True:
                chunk = self.socket.recv(65536)
                if not chunk:
                    break
                self._buffer += chunk
                self._events()
        except OSError:
            pass

    def _events(self):
        while b"\n\n" in self._buffer:
            block, _, self._buffer = self._buffer.partition(b"\n\n")
            lines = block.decode().split("\n")
            fields = dict(line.split(": ", 1) for line in lines if ": " in line)
            if "event" in fields:
                self.events.append((fields["event"], json.loads(fields["data"])))

    def answered(self):
        return self.status is not None

    def close(self):
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()


def browser(width=1600, height=900):
    """Headless chromium driven by chromedriver, with a profile of its own
    and everything that would reach beyond this machine turned off."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="tickora-serve-chromium-")
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                     f"--user-data-dir={profile}", f"--window-size={width},{height}"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(TIMEOUT)
    driver.profile = profile
    return driver


def price(value, divisor=100):
    """A wire price as the page shows it: currency units, two decimals."""
    hundredths = round(value * 100 / divisor)
    sign = "-" if hundredths < 0 else ""
    return f"{sign}{abs(hundredths) // 100}.{abs(hundredths) % 100:02d}"


def count(value):
    return f"{round(value):,}"


# ---- The page, as a browser shows it --------------------------------------

def page_cells(driver):
    """The market watch as shown: {row key: {column: text}} (columns by the
    class of their cells, without the "c-")."""
    return driver.execute_script("""
        const rows = {};
        for (const tr of document.querySelectorAll('#watch-body tr')) {
            const cells = {};
            for (const td of tr.children) cells[td.className.split(' ')[0].slice(2)] = td.innerText;
            rows[tr.dataset.key] = cells;
        }
        return rows;""")


def expected_cells(last, divisor=100):
    """What the market watch shows for the last records of each token and
    spot price: LTP, best buy and best sell of its last market-by-price
    record, fill of its last ticker record, the spot price."""
    expected = {}
    for token, r in last["mbp"].items():
        expected[f"t{token}"] = {
            "ltp": price(r["ltp"], divisor),
            "bid": f"{count(r['buy_qty'])} @ {price(r['buy_price'], divisor)}",
            "ask": f"{price(r['sell_price'], divisor)} @ {count(r['sell_qty'])}",
            "volume": count(r["volume"]),
        }
    for token, r in last["ticker"].items():
        cells = expected.setdefault(f"t{token}", {"ltp": price(r["fill_price"], divisor)})
        cells.update({"fill": price(r["fill_price"], divisor), "fill-qty": count(r["fill_volume"]),
                      "oi": count(r["oi"])})
    for name, r in last["spot"].items():
        expected[f"s{name}"] = {"instrument": name, "ltp": price(r["spot_price"], divisor)}
    return expected


def shown_as_expected(shown, expected):
    """The cells of `expected` as the page shows them."""
    return {key: {column: shown.get(key, {}).get(column) for column in cells}
            for key, cells in expected.items()}


def status_strip(driver):
    return driver.execute_script("""
        const s = {};
        for (const dd of document.querySelectorAll('#status dd')) s[dd.id.slice(3)] = dd.innerText;
        return s;""")


def ladder(driver):
    """The depth ladder shown: one list of texts per level."""
    return driver.execute_script("""
        return [...document.querySelectorAll('#ladder-body tr')].map(
            tr => [...tr.children].map(td => td.innerText));""")


def severe_console_messages(driver):
    """Errors in the browser's console: a script error, a refused load
    (the page's own Content-Security-Policy included)."""
    return [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]

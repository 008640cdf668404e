"""`tickora serve` over HTTP, without a browser: what it refuses (other
paths, `..`, other methods, a foreign Host, oversized requests, a client
past --max-clients), /snapshot.json against `tickora decode`, the events a
client gets, the closing count, and the command lines it refuses."""

import os
import shutil
import socket
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import (  # noqa: E402
    Events, Serve, decode_rows, last_records, request, run_tool, sample, synth, wait_for)

CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")


class ServedCapture(unittest.TestCase):
    """One server on a sample capture played at full speed, for every test
    of the class."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tickora-serve-")
        cls.capture = synth(cls.folder)
        cls.rows, cls.packets = decode_rows(cls.capture)
        cls.serve = Serve(cls.capture, "--speed", 0)
        cls.serve.wait_line(r"played to its end")

    @classmethod
    def tearDownClass(cls):
        cls.serve.__exit__()
        shutil.rmtree(cls.folder)

    def test_refusals(self):
        port = self.serve.port
        host = f"Host: 127.0.0.1:{port}\r\n"
        many_fields = "".join(f"X-Field-{i}: {'v' * 200}\r\n" for i in range(100))  # 21 KB
        cases = [
            # (what, request head, status, body)
            ("another path", f"GET /index.html HTTP/1.1\r\n{host}\r\n", 404, "404 not found\n"),
            ("a directory", f"GET /page/ HTTP/1.1\r\n{host}\r\n", 404, "404 not found\n"),
            ("..", f"GET /../../etc/passwd HTTP/1.1\r\n{host}\r\n", 404, "404 not found\n"),
            (".. escaped", f"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n{host}\r\n", 404,
             "404 not found\n"),
            (".. behind a file", f"GET /page.js/../page.css HTTP/1.1\r\n{host}\r\n", 404,
             "404 not found\n"),
            ("a doubled slash", f"GET //page.js HTTP/1.1\r\n{host}\r\n", 404, "404 not found\n"),
            ("an unknown chart", f"GET /history.json?key=t1 HTTP/1.1\r\n{host}\r\n", 404,
             "404 no such instrument\n"),
            ("a chart key that is no token", f"GET /history.json?key=t0{self.rows[0]['token']} "
             f"HTTP/1.1\r\n{host}\r\n", 404, "404 no such instrument\n"),
            ("POST", f"POST / HTTP/1.1\r\n{host}Content-Length: 2\r\n\r\n{{}}", 405,
             "405 only GET and HEAD\n"),
            ("PUT", f"PUT /snapshot.json HTTP/1.1\r\n{host}Content-Length: 0\r\n\r\n", 405,
             "405 only GET and HEAD\n"),
            ("DELETE", f"DELETE / HTTP/1.1\r\n{host}\r\n", 405, "405 only GET and HEAD\n"),
            ("OPTIONS (a CORS preflight)", f"OPTIONS /snapshot.json HTTP/1.1\r\n{host}"
             "Origin: http://elsewhere.example\r\nAccess-Control-Request-Method: GET\r\n\r\n", 405,
             "405 only GET and HEAD\n"),
            ("a foreign Host",
             f"GET /snapshot.json HTTP/1.1\r\nHost: elsewhere.example:{port}\r\n\r\n", 403,
             "403 this server answers only to the address it listens on\n"),
            ("a foreign Host on port 80", "GET / HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n", 403,
             "403 this server answers only to the address it listens on\n"),
            ("another port", f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port + 1}\r\n\r\n", 403,
             "403 this server answers only to the address it listens on\n"),
            ("another loopback address", f"GET / HTTP/1.1\r\nHost: 127.0.0.2:{port}\r\n\r\n", 403,
             "403 this server answers only to the address it listens on\n"),
            ("no Host", "GET / HTTP/1.0\r\n\r\n", 403,
             "403 this server answers only to the address it listens on\n"),
            ("header fields over 16 KiB", f"GET / HTTP/1.1\r\n{host}{many_fields}\r\n", 431,
             "431 request too large\n"),
            ("header fields without end", f"GET / HTTP/1.1\r\n{host}" + many_fields * 50, 431,
             "431 request too large\n"),
            ("a header line over 8 KiB", f"GET / HTTP/1.1\r\n{host}X-Long: {'v' * 9000}\r\n\r\n",
             400, "400 refused\n"),
            ("a request line over 8 KiB", f"GET /{'a' * 9000} HTTP/1.1\r\n{host}\r\n", 414,
             "414 refused\n"),
            ("a request line over 16 KiB", f"GET /{'a' * 20000} HTTP/1.1\r\n{host}\r\n", 414,
             "414 refused\n"),
            ("two Host fields", f"GET / HTTP/1.1\r\n{host}Host: elsewhere.example\r\n\r\n",
             400, "400 more than one Host field\n"),
            ("the same Host twice", f"GET / HTTP/1.1\r\n{host}{host}\r\n", 400,
             "400 more than one Host field\n"),
            ("no request line", "\r\n\r\n", 400, "400 refused\n"),
            ("HTTP/2 in the request line", f"GET / HTTP/2.0\r\n{host}\r\n", 400,
             "400 refused\n"),
            ("a field folded onto the next line", f"GET / HTTP/1.1\r\n{host}X-A: 1\r\n 2\r\n\r\n",
             400, "400 refused\n"),
        ]
        for what, head, status, body in cases:
            with self.subTest(what):
                got_status, headers, got_body = request(port, head)
                self.assertEqual((got_status, got_body), (status, body))
                self.assertEqual(headers["content-security-policy"], [CSP])
                self.assertNotIn("access-control-allow-origin", headers)
                if status == 405:
                    self.assertEqual(headers["allow"], ["GET, HEAD"])

    def test_what_it_serves(self):
        port = self.serve.port
        cases = [
            # (path, host, content type, text in the body)
            ("/", f"127.0.0.1:{port}", "text/html; charset=utf-8", '<script src="/page.js"'),
            ("/", f"localhost:{port}", "text/html; charset=utf-8", '<script src="/page.js"'),
            ("/", f"LOCALHOST:{port}", "text/html; charset=utf-8", '<script src="/page.js"'),
            ("/page.js", f"127.0.0.1:{port}", "text/javascript; charset=utf-8", "EventSource"),
            ("/page.css", f"127.0.0.1:{port}", "text/css; charset=utf-8", ".ladder"),
            ("/favicon.svg", f"127.0.0.1:{port}", "image/svg+xml", "<svg"),
            ("/snapshot.json", f"127.0.0.1:{port}", "application/json", '"mbp":['),
            (f"/history.json?key=t{self.rows[0]['token']}", f"127.0.0.1:{port}",
             "application/json", "[["),
        ]
        for path, host, content_type, text in cases:
            with self.subTest(path=path, host=host):
                head = f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n"
                status, headers, body = request(port, head)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], [content_type])
                self.assertIn(text, body)
                self.assertEqual(headers["content-security-policy"], [CSP])
                self.assertEqual(headers["x-content-type-options"], ["nosniff"])
                self.assertNotIn("access-control-allow-origin", headers)
        # HEAD: the same head, no body.
        status, headers, body = request(port, f"HEAD / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n")
        self.assertEqual((status, body), (200, ""))
        self.assertEqual(headers["content-type"], ["text/html; charset=utf-8"])

    def test_snapshot_is_the_last_record_of_each_token(self):
        snapshot = self.serve.json("/snapshot.json")
        last = last_records(self.rows)
        self.assertEqual(snapshot["mbp"], [last["mbp"][t] for t in sorted(last["mbp"])])
        self.assertEqual(snapshot["ticker"], [last["ticker"][t] for t in sorted(last["ticker"])])
        self.assertEqual(snapshot["spot"], [last["spot"][n] for n in sorted(last["spot"])])
        self.assertEqual({k: snapshot[k] for k in ("source", "layout", "packets", "records",
                                                   "malformed", "dropped")},
                         {"source": "sample.pcap", "layout": "F&O", "packets": self.packets,
                          "records": len(self.rows), "malformed": 0, "dropped": 0})

    def test_a_new_client_gets_the_whole_market(self):
        events = Events(self.serve.port)
        try:
            kind, first = wait_for(lambda: events.events and events.events[0], "first event")
        finally:
            events.close()
        self.assertEqual(kind, "snapshot")
        self.assertEqual(first["price_divisor"], 100)
        last = last_records(self.rows)
        by_key = {row["key"]: row for row in first["rows"]}
        self.assertEqual(set(by_key), {f"t{t}" for t in set(last["mbp"]) | set(last["ticker"])} |
                         {f"s{n}" for n in last["spot"]})
        for token, record in last["mbp"].items():
            mbp = by_key[f"t{token}"]["mbp"]
            self.assertEqual((mbp["ltp"], mbp["depth"][0][:2], mbp["depth"][5][:2], mbp["close"]),
                             (record["ltp"], [record["buy_qty"], record["buy_price"]],
                              [record["sell_qty"], record["sell_price"]], record["close"]))
        for token, record in last["ticker"].items():
            ticker = by_key[f"t{token}"]["ticker"]
            self.assertEqual(ticker, {k: record[k] for k in ("fill_price", "fill_volume", "oi")})
        for name, record in last["spot"].items():
            self.assertEqual(by_key[f"s{name}"]["spot_price"], record["spot_price"])
        status = first["status"]
        self.assertEqual((status["packets"], status["records"], status["ended"], status["live"]),
                         (self.packets, len(self.rows), True, False))


class Coalescing(unittest.TestCase):
    def test_a_client_gets_each_change_coalesced_and_the_latest_values(self):
        # About a second of the capture's time stamps, while one client
        # follows it.
        with sample() as capture, Serve(capture, "--speed", 3) as serve:
            rows, _ = decode_rows(capture)
            client = Events(serve.port)
            wait_for(lambda: any(kind == "status" and data["ended"]
                                 for kind, data in list(client.events)), "the end, in a status")
            client.close()
            late = Events(serve.port)
            _, final = wait_for(lambda: late.events and late.events[0], "a late snapshot")
            late.close()
        kind, first = client.events[0]
        self.assertEqual(kind, "snapshot")
        seen = {row["key"]: row for row in first["rows"]}
        updates = 0
        for kind, data in client.events[1:]:
            if kind == "rows":
                keys = [row["key"] for row in data]
                self.assertEqual(len(keys), len(set(keys)), "an instrument twice in one event")
                updates += len(keys)
                seen.update({row["key"]: row for row in data})
        self.assertEqual(seen, {row["key"]: row for row in final["rows"]})
        self.assertLess(updates, len(rows))


class Clients(unittest.TestCase):
    """--max-clients: the client past it gets 503; a place that frees up is
    taken again."""

    def test_the_client_past_the_limit_is_refused(self):
        with sample(packets=20) as capture, Serve(capture, "--speed", 0) as serve:
            clients = [Events(serve.port) for _ in range(16)]
            for c in clients:
                wait_for(lambda c=c: c.events, "a snapshot for each client")
            status, headers, body = request(
                serve.port, f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{serve.port}\r\n\r\n")
            self.assertEqual((status, body), (503, "503 16 clients already: no room for more\n"))
            self.assertEqual(headers["retry-after"], ["10"])
            # The page and the snapshot are still served.
            self.assertEqual(serve.get("/")[0], 200)
            clients.pop().close()

            def admitted():
                client = Events(serve.port)
                wait_for(client.answered, "an answer")
                client.close()
                return client.status == 200

            wait_for(admitted, "a place for a new client", step=0.2)
            for c in clients:
                c.close()
            status, text = serve.stop()
        self.assertEqual(status, 0)
        self.assertIn("clients served\n", text)


class Closing(unittest.TestCase):
    def test_ctrl_c_ends_with_the_counts(self):
        with sample() as capture, Serve(capture, "--speed", 0) as serve:
            rows, packets = decode_rows(capture)
            serve.wait_line(r"played to its end")
            client = Events(serve.port)
            wait_for(lambda: client.events, "the snapshot")
            client.close()
            status, text = serve.stop()
        self.assertEqual(status, 0)
        lines = text.splitlines()
        self.assertEqual(lines[-2], f"tickora serve: {packets} packets, {len(rows)} records "
                         "(0 malformed), 1 client served")
        self.assertRegex(lines[-1], r"^tickora serve: \d+\.\d\d s of processor time; resident "
                         r"memory \d+\.\d MB, at most \d+\.\d MB$")
        self.assertIn(f"tickora serve: {capture} played to its end ({packets} packets, "
                      f"{len(rows)} records); the page shows its final state until Ctrl-C\n", text)


class CommandLines(unittest.TestCase):
    def test_refused(self):
        with sample(packets=5) as capture, socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            folder = os.path.dirname(capture)
            not_a_capture = os.path.join(folder, "notes.txt")
            with open(not_a_capture, "w") as f:
                f.write("not a capture\n")
            usage = 2
            cases = [
                # (arguments, exit status, text on standard error)
                ([os.path.join(folder, "missing.pcap")], 1, "missing.pcap"),
                ([not_a_capture], 1, "notes.txt"),
                ([capture, "--http", f"127.0.0.1:{taken.getsockname()[1]}"], 1,
                 f"tickora serve: cannot listen on 127.0.0.1:{taken.getsockname()[1]}: "),
                ([], usage, "give a CAPTURE, or --group and --port to receive live"),
                ([capture, "--group", "239.1.2.3", "--port", "5000"], usage, "excludes"),
                (["--group", "239.1.2.3"], usage, "--port"),
                (["--group", "10.1.2.3", "--port", "5000"], usage, "not a multicast group"),
                ([capture, "--speed", "-1"], usage, "--speed"),
                (["--speed", "2"], usage, "CAPTURE"),
                ([capture, "--http", "localhost:8080"], usage, "not ADDRESS:PORT"),
                ([capture, "--http", "127.0.0.1:65536"], usage, "not ADDRESS:PORT"),
                ([capture, "--http", "127.0.0.1"], usage, "not ADDRESS:PORT"),
                ([capture, "--max-clients", "0"], usage, "--max-clients"),
                ([capture, "--price-divisor", "0"], usage, "--price-divisor"),
            ]
            for args, status, text in cases:
                with self.subTest(args=args):
                    got, out, err = run_tool("serve", *args, check=False)
                    self.assertEqual((got, out), (status, ""), err)
                    self.assertIn(text, err)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The page of `tickora serve` in a real browser (headless chromium driven
through chromedriver), on a sample capture played at full speed: the
market watch against `tickora decode`, the depth ladder against the
decoding library's records (through the Python package), the status
strip's counts, sorting and filtering, no error in the console (its own
Content-Security-Policy included), and the screenshot the README shows
(serve.png, in TICKORA_TEST_OUT)."""

import os
import shutil
import sys
import tempfile
import unittest

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import (Serve, browser, count, decode_rows, expected_cells,  # noqa: E402
                           ladder, last_records, page_cells, price, severe_console_messages,
                           shown_as_expected, status_strip, synth, wait_for)


def last_depth(capture):
    """The depth of each token's last market-by-price record, as the
    ladder shows it: five rows of buy orders, quantity and price, sell
    price, quantity and orders."""
    import tickora  # the Python package, on the decoding library of this build

    frame = tickora.read_capture(capture).mbp
    last = frame.groupby("token").tail(1)
    depth = {}
    for _, r in last.iterrows():
        depth[int(r["token"])] = [
            [count(r[f"buy{k}_orders"]), count(r[f"buy{k}_qty"]), price(r[f"buy{k}_price"]),
             price(r[f"sell{k}_price"]), count(r[f"sell{k}_qty"]), count(r[f"sell{k}_orders"])]
            for k in range(1, 6)]
    return depth


class PageOfACapture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tickora-serve-page-")
        cls.capture = synth(cls.folder)
        cls.rows, cls.packets = decode_rows(cls.capture)
        cls.last = last_records(cls.rows)
        cls.serve = Serve(cls.capture, "--speed", 0)
        cls.serve.wait_line(r"played to its end")
        cls.driver = browser(1920, 1080)
        cls.driver.get(f"http://127.0.0.1:{cls.serve.port}/")
        wait_for(lambda: status_strip(cls.driver)["state"] == "capture ended", "the final state")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.driver.profile, ignore_errors=True)
        cls.serve.__exit__()
        shutil.rmtree(cls.folder)

    def click(self, selector):
        self.driver.find_element("css selector", selector).click()

    def open_instrument(self, token):
        """Clicks the token's row; waits for its panel and its chart."""
        self.click(f'#watch-body tr[data-key="t{token}"] td.c-ltp')
        wait_for(lambda: self.driver.find_element("id", "instrument-title").text ==
                 f"Token {token}", "the instrument's panel")
        wait_for(lambda: self.driver.execute_script(
            "const c = document.getElementById('chart');"
            "return c.getContext('2d').getImageData(0, 0, c.width, c.height).data"
            ".some(v => v !== 0);"), "a chart")

    def test_1_market_watch_shows_each_last_record(self):
        expected = expected_cells(self.last)
        self.assertEqual(shown_as_expected(page_cells(self.driver), expected), expected)
        self.assertEqual(len(page_cells(self.driver)), len(expected))

    def test_2_status_strip(self):
        s = status_strip(self.driver)
        self.assertEqual(
            {k: s[k] for k in ("source", "layout", "packets", "records", "drops", "malformed",
                               "clients", "state")},
            {"source": "sample.pcap", "layout": "F&O (auto)", "packets": count(self.packets),
             "records": count(len(self.rows)), "drops": "none (capture)", "malformed": "0",
             "clients": "1", "state": "capture ended"})

    def test_3_clicking_a_token_shows_its_ladder(self):
        depth = last_depth(self.capture)
        tokens = sorted(depth)
        for token in (tokens[0], tokens[len(tokens) // 2], tokens[-1]):
            with self.subTest(token=token):
                self.open_instrument(token)
                self.assertEqual(ladder(self.driver), depth[token])

    def test_4_sorting_and_filtering(self):
        by_ltp = sorted(self.last["mbp"].values(), key=lambda r: (r["ltp"], r["token"]))
        order = lambda: [k for k in self.driver.execute_script(  # noqa: E731
            "return [...document.querySelectorAll('#watch-body tr')].map(tr => tr.dataset.key);")
            if k.startswith("t")]
        self.click('#watch-head th[data-column="ltp"]')
        wait_for(lambda: order() == [f"t{r['token']}" for r in by_ltp], "rows by LTP")
        self.click('#watch-head th[data-column="ltp"]')
        # Equal prices stay in token order.
        falling = sorted(self.last["mbp"].values(), key=lambda r: (-r["ltp"], r["token"]))
        wait_for(lambda: order() == [f"t{r['token']}" for r in falling], "rows by LTP, falling")
        self.click('#watch-head th[data-column="instrument"]')

        token = str(by_ltp[0]["token"])
        box = self.driver.find_element("id", "filter")
        box.send_keys(token)
        visible = self.driver.execute_script(
            "return [...document.querySelectorAll('#watch-body tr')].filter(tr => !tr.hidden)"
            ".map(tr => tr.dataset.key);")
        self.assertEqual(visible, [f"t{token}"])
        self.assertEqual(self.driver.find_element("id", "row-count").text,
                         f"1 of {len(page_cells(self.driver))} instruments")
        box.send_keys("9" * 12)
        self.assertEqual(self.driver.find_element("id", "row-count").text,
                         f"0 of {len(page_cells(self.driver))} instruments")
        for _ in range(len(token) + 12):
            box.send_keys(Keys.BACKSPACE)
        self.assertEqual(self.driver.find_element("id", "row-count").text,
                         f"{len(page_cells(self.driver))} instruments")

    def test_5_console_is_clean_and_screenshot(self):
        self.assertEqual(severe_console_messages(self.driver), [])
        # The README's picture: the market watch and one instrument open.
        self.open_instrument(sorted(self.last["mbp"])[3])
        out = os.environ.get("TICKORA_TEST_OUT", self.folder)
        os.makedirs(out, exist_ok=True)
        self.assertTrue(self.driver.save_screenshot(os.path.join(out, "serve.png")))


if __name__ == "__main__":
    unittest.main(verbosity=2)

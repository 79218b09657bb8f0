#!/usr/bin/python3
"""The report of the three-station line opened in headless Chromium with
networking off: it loads with no request outside its own file, its
screenshot is not blank and shows the duplicate's red banner at the top,
and it prints on one or two A4 pages. LINE_REPORT_SCREENSHOT=FILE keeps
the screenshot to look at."""
import io
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import fixture  # noqa: E402
from line_report_test import run_report  # noqa: E402

import matplotlib.image  # noqa: E402

ALARM_RED = (0xC6, 0x28, 0x28)


def pixels_near(image, color, rows=None):
    part = image[:rows] if rows else image
    rgb = part[..., :3] * 255
    return int((abs(rgb - color).max(axis=-1) < 12).sum())


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="line-report-browser-")
        run_report(cls.folder, fixture.write_line(cls.folder), "--pool", "pool")
        cls.page = os.path.join(cls.folder, "report.html")
        cls.browser = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_page_stands_alone(self):
        requests, shot, pdf = self.browser.open(self.page)
        self.assertEqual(requests, ["file://" + os.path.abspath(self.page)])
        if os.environ.get("LINE_REPORT_SCREENSHOT"):
            with open(os.environ["LINE_REPORT_SCREENSHOT"], "wb") as stream:
                stream.write(shot)
        image = matplotlib.image.imread(io.BytesIO(shot), format="png")
        height, width = image.shape[:2]
        self.assertGreaterEqual(width, 790)
        white = pixels_near(image, (255, 255, 255))
        self.assertLess(white, 0.9 * width * height, "the screenshot is (nearly) blank")
        self.assertGreater(pixels_near(image, ALARM_RED, rows=300), 20000, "no red banner at the top")
        pages = len(re.findall(rb"/Type\s*/Page\b", pdf))
        self.assertIn(pages, (1, 2))

    def test_no_script_no_font_no_reference(self):
        # Glyphs are drawn as paths: a text element would need a font of the
        # PC that opens the page.
        with open(self.page, encoding="utf-8") as stream:
            text = stream.read()
        for pattern in (r"<script", r"<text\b", r"@font-face", r"\bsrc=", r"<link\b", r"url\((?!#)"):
            self.assertIsNone(re.search(pattern, text, re.IGNORECASE), pattern)
        self.assertEqual(set(re.findall(r'href="([^"#][^"]*)"', text)), set())

    def test_a_request_outside_the_file_is_seen(self):
        # The same page with one picture from elsewhere: the browser reports
        # the request, so the check above can fail.
        with open(self.page, encoding="utf-8") as stream:
            text = stream.read()
        planted = os.path.join(self.folder, "planted.html")
        with open(planted, "w", encoding="utf-8") as stream:
            stream.write(text.replace("<body>", '<body><img src="http://pictures.invalid/logo.png">', 1))
        requests, _, _ = self.browser.open(planted)
        self.assertEqual(requests, ["file://" + os.path.abspath(planted), "http://pictures.invalid/logo.png"])


if __name__ == "__main__":
    unittest.main()

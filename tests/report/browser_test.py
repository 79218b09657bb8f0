#!/usr/bin/python3
"""The report of the three-station line opened in headless Chromium with
networking off: it loads with no request outside its own file, its
screenshot is not blank and shows the duplicate's banner at the top, its
colours stay apart with deuteranopia and protanopia simulated on the
screenshot, and it prints on at most two A4 pages (pdfinfo), as does the
report of 60 days of 8 stations. LINE_REPORT_SCREENSHOT=FILE keeps the
screenshot to look at."""
import io
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import fixture  # noqa: E402
from line_report_test import run_report  # noqa: E402

import matplotlib.image  # noqa: E402
import numpy as np  # noqa: E402

ALARM = (0xB3, 0x47, 0x00)
# What each colour of the page means, where the three-station line shows it.
MEANINGS = {"PASS, passed": (0x00, 0x72, 0xB2), "FAIL": (0xE6, 0x9F, 0x00), "STOPPED": (0xBB, 0xBB, 0xBB),
            "INTERRUPTED, set aside": (0x88, 0x22, 0x55), "passed twice": ALARM, "held": (0x56, 0xB4, 0xE9),
            "gap": (0x00, 0x00, 0x00)}
# Colour-vision deficiencies as linear-RGB matrices (Machado, Oliveira and
# Fernandes 2009, severity 1).
DEFICIENCIES = {
    "deuteranopia": np.array([[0.367322, 0.860646, -0.227968], [0.280085, 0.672501, 0.047413],
                              [-0.011820, 0.042940, 0.968881]]),
    "protanopia": np.array([[0.152286, 1.052583, -0.204868], [0.114503, 0.786281, 0.099216],
                            [-0.003882, -0.048116, 1.051998]]),
}
# The least difference (CIELAB) that tells two meanings apart at a glance.
APART = 20
# A4 less the page's margins of 12 mm, in points: a chart no wider prints
# at its own size, its 8 pt text at 8 pt.
PRINTED_WIDTH = (210 - 2 * 12) / 25.4 * 72


def pixels_near(image, color, rows=None):
    part = image[:rows] if rows else image
    rgb = part[..., :3] * 255
    return int((abs(rgb - color).max(axis=-1) < 12).sum())


def linear(rgb):
    c = np.asarray(rgb, dtype=float) / 255
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def simulated(rgb, matrix):
    light = np.clip(linear(rgb) @ matrix.T, 0, 1)
    return 255 * np.where(light <= 0.0031308, 12.92 * light, 1.055 * light ** (1 / 2.4) - 0.055)


def lab(rgb):
    xyz = linear(rgb) @ np.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722],
                                  [0.0193, 0.1192, 0.9505]]).T / np.array([0.95047, 1.0, 1.08883])
    f = np.where(xyz > 0.008856, np.cbrt(xyz), 7.787 * xyz + 16 / 116)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


def pdf_pages(pdf, folder):
    path = os.path.join(folder, "print.pdf")
    with open(path, "wb") as stream:
        stream.write(pdf)
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)$", info, re.MULTILINE).group(1))


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="line-report-browser-")
        run_report(cls.folder, fixture.write_line(cls.folder), "--pool", "pool", "--title", "Line A")
        cls.page = os.path.join(cls.folder, "report.html")
        cls.browser = browser.Browser()
        cls.requests, cls.shot, cls.pdf = cls.browser.open(cls.page)
        cls.image = matplotlib.image.imread(io.BytesIO(cls.shot), format="png")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_page_stands_alone(self):
        self.assertEqual(self.requests, ["file://" + os.path.abspath(self.page)])
        if os.environ.get("LINE_REPORT_SCREENSHOT"):
            with open(os.environ["LINE_REPORT_SCREENSHOT"], "wb") as stream:
                stream.write(self.shot)
        height, width = self.image.shape[:2]
        self.assertGreaterEqual(width, 790)
        white = pixels_near(self.image, (255, 255, 255))
        self.assertLess(white, 0.9 * width * height, "the screenshot is (nearly) blank")
        self.assertGreater(pixels_near(self.image, ALARM, rows=300), 20000, "no banner at the top")

    def test_colours_stay_apart_with_colour_blindness(self):
        rgb = self.image[..., :3] * 255
        shown = {}
        for meaning, color in MEANINGS.items():
            near = (abs(rgb - color).max(axis=-1) < 6)
            self.assertGreater(int(near.sum()), 40, f"{meaning} is not on the screenshot")
            shown[meaning] = rgb[near]
        for name, matrix in DEFICIENCIES.items():
            # The screenshot's own pixels of each meaning, as seen with it.
            seen = {meaning: lab(simulated(pixels, matrix)).mean(axis=0) for meaning, pixels in shown.items()}
            for first, second in itertools.combinations(seen, 2):
                with self.subTest(name, pair=(first, second)):
                    self.assertGreaterEqual(float(np.linalg.norm(seen[first] - seen[second])), APART)

    def test_prints_on_two_pages_at_most(self):
        self.assertLessEqual(pdf_pages(self.pdf, self.folder), 2)
        folder = tempfile.mkdtemp(prefix="line-report-long-")
        try:
            run_report(folder, fixture.write_long_line(folder), "--pool", "pool")
            _, _, pdf = self.browser.open(os.path.join(folder, "report.html"))
            self.assertLessEqual(pdf_pages(pdf, folder), 2)
            with open(os.path.join(folder, "report.html"), encoding="utf-8") as stream:
                widths = [float(w) for w in re.findall(r'<svg [^>]*?width="([\d.]+)pt"', stream.read())]
            self.assertGreater(len(widths), 3)
            self.assertLessEqual(max(widths), PRINTED_WIDTH)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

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

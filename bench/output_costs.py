#!/usr/bin/env python3
"""Measures what each output costs on the same pages: file size, wall time and peak memory (max RSS)
of `platen pdf`, `platen svg` and `platen image` (PNG at the default quality and at quality 80), one
fresh process per conversion, median of --runs.

    bench/output_costs.py [--platen build/tools/platen/platen] [--runs 3] [--outputs pdf,svg,png,png80] pages...

Pages default to examples/report.html and bench/generated/paragraphs-500.html (bench/make_pages.py).
Prints one line per page and output, and the SVG's size, time and memory as multiples of the PDF's.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from pdf_vs_chromium import measure  # noqa: E402

COMMANDS = {
    "pdf": lambda p, page, out: [p, "pdf", page, out + ".pdf", "--js-delay", "0", "-q"],
    "svg": lambda p, page, out: [p, "svg", page, out + ".svg", "--js-delay", "0", "-q"],
    "png": lambda p, page, out: [p, "image", page, out + ".png", "--js-delay", "0", "-q"],
    "png80": lambda p, page, out: [p, "image", page, out + ".80.png", "--js-delay", "0", "-q", "--quality", "80"],
}
SUFFIX = {"pdf": ".pdf", "svg": ".svg", "png": ".png", "png80": ".80.png"}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--platen", default=os.path.join(ROOT, "build", "tools", "platen", "platen"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--outputs", default="pdf,svg,png,png80")
    parser.add_argument("--keep", help="folder to keep the outputs in")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    pages = args.pages or [os.path.join(ROOT, "examples", "report.html"),
                           os.path.join(HERE, "generated", "paragraphs-500.html")]
    outputs = args.outputs.split(",")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    print("%-24s %-6s %12s %10s %10s" % ("page", "output", "bytes", "seconds", "MiB"))
    with tempfile.TemporaryDirectory(prefix="platen-costs-") as work:
        folder = args.keep or work
        os.makedirs(folder, exist_ok=True)
        for page in pages:
            name = os.path.splitext(os.path.basename(page))[0]
            figures = {}
            for output in outputs:
                walls, rsss = [], []
                base = os.path.join(folder, name)
                try:
                    for _ in range(args.runs):
                        wall, rss, _ = measure(COMMANDS[output](args.platen, os.path.abspath(page), base), env)
                        walls.append(wall)
                        rsss.append(rss)
                except SystemExit as failure:
                    print("%-24s %-6s failed: %s" % (name, output, str(failure).strip().splitlines()[-2:]))
                    continue
                size = os.path.getsize(base + SUFFIX[output])
                figures[output] = (size, statistics.median(walls), statistics.median(rsss) / 1024)
                print("%-24s %-6s %12d %10.2f %10.1f" % ((name, output) + figures[output]), flush=True)
            if "pdf" in figures and "svg" in figures:
                pdf, svg = figures["pdf"], figures["svg"]
                print("%-24s svg/pdf: size %.1fx, time %.2fx, memory %.2fx" % (
                    name, svg[0] / pdf[0], svg[1] / pdf[1], svg[2] / pdf[2]), flush=True)


if __name__ == "__main__":
    main()

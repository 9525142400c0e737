#!/usr/bin/env python3
"""Checks that platen's SVG shows in Chromium like the page: each page is drawn by platen as a PNG
(the page as the engine paints it) and as an SVG; headless Chromium takes a screenshot of the SVG at
the PNG's size; ImageMagick compares the two. Text is drawn by another rasteriser in Chromium, so the
edges of glyphs differ by a little: a pixel counts as different when a channel differs by more than
--fuzz (default 25%) after both images are scaled down by half (which evens out those edges).

    bench/svg_in_chromium.py [--platen build/tools/platen/platen] [--limit 0.02] [--keep DIR] [pages...]

Pages default to examples/*.html and bench/pages/*.html. Prints the share of differing pixels per
page and exits 0 when every page stays at most --limit, 1 otherwise, 77 when Chromium or ImageMagick
is missing.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def size_of(png):
    out = subprocess.run(["identify", "-format", "%w %h", png], check=True, capture_output=True, text=True)
    width, height = out.stdout.split()
    return int(width), int(height)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--platen", default=os.path.join(ROOT, "build", "tools", "platen", "platen"))
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--limit", type=float, default=0.02, help="largest share of differing pixels")
    parser.add_argument("--fuzz", default="25%")
    parser.add_argument("--keep", help="folder to keep the images in")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    if not shutil.which(args.chromium) or not shutil.which("compare"):
        print("needs chromium and ImageMagick")
        return 77
    pages = args.pages or sorted(glob.glob(os.path.join(ROOT, "examples", "*.html"))) \
        + sorted(glob.glob(os.path.join(HERE, "pages", "*.html")))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    worst = 0.0
    with tempfile.TemporaryDirectory(prefix="platen-svg-") as work:
        folder = args.keep or work
        os.makedirs(folder, exist_ok=True)
        for page in pages:
            # Named after its folder too: examples/report and bench/pages/report are different pages.
            name = os.path.basename(os.path.dirname(os.path.abspath(page))) + "-" \
                + os.path.splitext(os.path.basename(page))[0]
            png = os.path.join(folder, name + ".png")
            svg = os.path.join(folder, name + ".svg")
            shot = os.path.join(folder, name + ".svg.png")
            for output in (png, svg):
                subprocess.run([args.platen, "svg" if output == svg else "image", os.path.abspath(page), output,
                                "--js-delay", "0", "-q"], check=True, env=env)
            width, height = size_of(png)
            profile = tempfile.mkdtemp(prefix="profile-", dir=work)
            subprocess.run([args.chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            "--default-background-color=ffffffff", "--user-data-dir=" + profile,
                            "--window-size=%d,%d" % (width, height), "--screenshot=" + shot,
                            "file://" + svg], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(profile, ignore_errors=True)
            # The PNG keeps the page's own transparency; the screenshot has a white background.
            flat = os.path.join(work, name + ".flat.png")
            subprocess.run(["convert", png, "-background", "white", "-flatten", "-scale", "50%", flat], check=True)
            small = os.path.join(work, name + ".shot.png")
            subprocess.run(["convert", shot, "-scale", "50%", small], check=True)
            result = subprocess.run(["compare", "-metric", "AE", "-fuzz", args.fuzz, flat, small,
                                     os.path.join(folder, name + ".diff.png")], capture_output=True, text=True)
            differing = float(result.stderr.split()[0])
            share = differing / ((width // 2) * (height // 2))
            worst = max(worst, share)
            print("%-24s %5dx%-6d svg %9d bytes  differing pixels %.4f" % (name, width, height, os.path.getsize(svg), share),
                  flush=True)
    print("worst %.4f (limit %.4f)" % (worst, args.limit))
    return 0 if worst <= args.limit else 1


if __name__ == "__main__":
    sys.exit(main())

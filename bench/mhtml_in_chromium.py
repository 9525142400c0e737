#!/usr/bin/env python3
"""Checks that a web archive written by platen shows in headless Chromium like the live page.

    bench/mhtml_in_chromium.py [--build DIR] [--keep DIR]

A small site (style sheet with a background image, a picture, a web font, an iframe with its own
style and picture, a script that changes the page) is served on the loopback interface. Chromium takes
a screenshot of the live page; platen archives it through its C entry WebKitHtmlToMhtml (the test host
tests/entry/entry_host); the server is stopped, and Chromium takes a screenshot of the archive opened
from disk. The two screenshots are compared pixel by pixel, and the colours that only the archived
resources can give are probed. Exit status 0 when they match, 1 when not, 77 when chromium is missing.
"""
import argparse
import functools
import http.server
import os
import shutil
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CHROMIUM = "/usr/bin/chromium"
WIDTH, HEIGHT = 800, 600
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def png(width, height, rgb):
    """A one-colour RGB PNG."""
    row = b"\x00" + bytes(rgb) * width
    raw = row * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_png(path):
    """Decodes an 8-bit RGB or RGBA PNG into (width, height, rows of (r, g, b) tuples)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG: " + path)
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("unsupported PNG layout in " + path)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def write_site(folder):
    files = {
        "page.html": b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>Archived</title>
<link rel="stylesheet" href="css/style.css"><script src="app.js"></script></head>
<body><h1 id="title">Static title</h1>
<div class="panel"></div>
<img id="pic" src="images/pic.png" width="120" height="90">
<iframe src="frame/inner.html" width="300" height="150"></iframe>
<script>document.getElementById('title').textContent = 'Title set by script \\u00e9';</script>
</body></html>""",
        "css/style.css": b"""@font-face { font-family: Archived; src: url(../fonts/web.ttf); }
body { margin: 0; background: rgb(230, 240, 255); font-family: Archived, serif; }
h1 { margin: 0; height: 60px; color: rgb(20, 20, 120); }
.panel { width: 200px; height: 100px; background: url(../images/tile.png); }
iframe { border: 0; display: block; }
""",
        "app.js": b"window.appLoaded = true;\n",
        "images/pic.png": png(120, 90, (220, 30, 30)),
        "images/tile.png": png(10, 10, (30, 160, 60)),
        "fonts/web.ttf": open(FONT, "rb").read(),
        "frame/inner.html": b"""<!DOCTYPE html><html><head><link rel="stylesheet" href="inner.css"></head>
<body><img src="../images/frame.png" width="80" height="60"></body></html>""",
        "frame/inner.css": b"body { margin: 0; background: rgb(250, 200, 40); }\n",
        "images/frame.png": png(80, 60, (40, 40, 200)),
    }
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def screenshot(url, output, scratch):
    profile = tempfile.mkdtemp(prefix="profile-", dir=scratch)
    command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--hide-scrollbars", "--screenshot=" + output,
               "--window-size=%d,%d" % (WIDTH, HEIGHT), url]
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    if result.returncode != 0 or not os.path.exists(output):
        sys.exit("chromium failed on %s:\n%s" % (url, result.stderr.decode(errors="replace")[-2000:]))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".ttf": "font/ttf", ".js": "application/javascript", ".css": "text/css"})

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder holding tests/entry/entry_host")
    parser.add_argument("--keep", help="copy the screenshots and the archive into this folder")
    args = parser.parse_args()

    if not os.path.exists(CHROMIUM):
        print("chromium is not installed (PLATEN_WITH_BENCH=1 scripts/install-deps.sh): skipped")
        return 77
    host = os.path.join(args.build, "tests", "entry", "entry_host")
    if not os.path.exists(host):
        sys.exit("no %s: build the entry_host target first" % host)

    scratch = tempfile.mkdtemp(prefix="mhtml-bench-")
    try:
        site = os.path.join(scratch, "site")
        write_site(site)
        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/page.html" % server.server_address[1]

        live = os.path.join(scratch, "live.png")
        screenshot(url, live, scratch)
        archive = os.path.join(scratch, "page.mhtml")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        result = subprocess.run([host, "mhtml", url, archive, "--js-delay", "200", "--width", str(WIDTH),
                                 "--height", str(HEIGHT)], env=env, stderr=subprocess.PIPE, timeout=120)
        if result.returncode != 0 or b"call 1 returned" not in result.stderr or not os.path.exists(archive):
            sys.exit("platen failed:\n" + result.stderr.decode(errors="replace")[-2000:])

        # From here on nothing answers on the network: what shows comes from the archive.
        server.shutdown()
        server.server_close()
        archived = os.path.join(scratch, "archived.png")
        screenshot("file://" + archive, archived, scratch)

        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for path in (live, archived, archive):
                shutil.copy(path, args.keep)

        w1, h1, a = read_png(live)
        w2, h2, b = read_png(archived)
        if (w1, h1) != (w2, h2):
            print("screenshots differ in size: %dx%d and %dx%d" % (w1, h1, w2, h2))
            return 1
        differing = sum(1 for y in range(h1) for x in range(w1)
                        if max(abs(p - q) for p, q in zip(a[y][x], b[y][x])) > 32)
        share = differing / float(w1 * h1)

        # Colours that only the archived style sheets and pictures can give.
        probes = {
            "page background (style sheet)": (700, 20, (230, 240, 255)),
            "panel tile (background image)": (100, 110, (30, 160, 60)),
            "picture": (60, 205, (220, 30, 30)),
            "frame background (frame style sheet)": (250, 320, (250, 200, 40)),
            "frame picture": (40, 280, (40, 40, 200)),
        }
        failed = False
        for name, (x, y, colour) in probes.items():
            seen = b[y][x]
            ok = max(abs(p - q) for p, q in zip(seen, colour)) <= 16
            failed |= not ok
            print("%-40s %s  expected %s, archive shows %s, live page %s" % (name, "ok  " if ok else "FAIL", colour, seen, a[y][x]))
        print("pixels differing between live page and archive: %d of %d (%.3f%%)" % (differing, w1 * h1, 100 * share))
        # Text may be antialiased a little differently; anything beyond a fraction of a percent is a
        # missing resource or a different layout.
        if share > 0.005:
            failed = True
        print("result: " + ("FAIL" if failed else "the archive shows as the live page"))
        return 1 if failed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

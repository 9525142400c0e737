#!/usr/bin/env python3
"""Prints real manual pages from Debian documentation packages with platen and with headless Chromium
and tells, per page, how far platen's PDF is from a document people can trust.

    bench/real_pages.py [--build DIR] [--no-install] [--keep DIR] [--pages N]

Installs (apt-get) a few documentation packages when they are missing, serves /usr/share over
loopback, converts each page with `platen pdf` (Letter, 0.4 in margins: Chromium's own defaults) and with
`chromium --headless --print-to-pdf`, and prints per page:

  pages      platen's page count / Chromium's
  missing    words of Chromium's text that platen's text lacks (counted with repeats)
  twice      text lines that platen draws in a page margin: slivers of lines that belong to the page
             before or after, which text extraction and search see a second time
  fonts      the fonts platen embedded ("-" when the PDF has none: text drawn as outlines)
  side       side-file records with a page, and how many of them are off (their first word is not
             printed on that page near the record's place)

Needs chromium and poppler-utils (pdftotext, pdffonts); scripts/install-deps.sh installs both with
PLATEN_WITH_BENCH=1.
"""
import argparse
import collections
import html
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

PACKAGES = ["python3.11-doc", "sqlite3-doc", "bash-doc", "debian-reference-en", "rust-doc"]

# Paths under /usr/share; a page whose package lacks it is left out.
PAGES = [
    "doc/python3.11/html/library/functions.html",
    "doc/python3.11/html/tutorial/introduction.html",
    "doc/python3.11/html/library/stdtypes.html",
    "doc/sqlite3/lang_select.html",
    "doc/sqlite3/datatype3.html",
    "doc/bash/bashref.html",
    "debian-reference/index.en.html",
    "debian-reference/ch01.en.html",
    "doc/rust-doc/html/std/vec/struct.Vec.html",
    "doc/rust-doc/html/std/string/struct.String.html",
]

MARGIN_PT = 0.4 * 72
WORD = re.compile(r"\w+", re.UNICODE)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def install(packages):
    missing = [p for p in packages
               if subprocess.run(["dpkg", "-s", p], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL).returncode != 0]
    if missing:
        subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y",
                        "--no-install-recommends"] + missing, check=True)


def run(command, timeout=600):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def text_words(pdf):
    out = run(["pdftotext", "-enc", "UTF-8", pdf, "-"]).stdout.decode("utf-8", "replace")
    # Fonts that draw the right single quote and the modifier letter apostrophe with one glyph give
    # either character back; only the second one counts as a letter of a word.
    out = out.replace("\u02bc", "\u2019")
    return collections.Counter(w.lower() for w in WORD.findall(out))


def bbox_pages(pdf):
    """Per page: (width, height, lines [(yMin, yMax, text)], words [(xMin, yMin, xMax, yMax, text)])."""
    out = run(["pdftotext", "-bbox-layout", "-enc", "UTF-8", pdf, "-"]).stdout.decode("utf-8", "replace")
    pages = []
    for page in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', out, re.S):
        width, height, body = float(page.group(1)), float(page.group(2)), page.group(3)
        lines, words = [], []
        for line in re.finditer(r'<line xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">(.*?)</line>',
                                body, re.S):
            found = re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>',
                               line.group(3))
            text = " ".join(html.unescape(w[4]) for w in found)
            lines.append((float(line.group(1)), float(line.group(2)), text))
            words.extend((float(x0), float(y0), float(x1), float(y1), html.unescape(t)) for x0, y0, x1, y1, t in found)
        pages.append((width, height, lines, words))
    return pages


def lines_in_margins(pages):
    # A line whose glyphs reach more than 3 pt into the top or bottom margin was drawn there, clipped.
    count = 0
    for width, height, lines, _ in pages:
        for top, bottom, _ in lines:
            if top < MARGIN_PT - 3 or bottom > height - MARGIN_PT + 3:
                count += 1
    return count


def fonts(pdf):
    out = run(["pdffonts", pdf]).stdout.decode("utf-8", "replace").splitlines()[2:]
    names = set()
    for line in out:
        name = line.split()[0] if line.split() else ""
        names.add(name.split("+", 1)[-1])
    return sorted(names)


def side_records(path):
    """The records of a side file; a line that is no whole record (a record whose text held a line
    break) is returned as None."""
    records = []
    if not os.path.exists(path):
        return records
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.rstrip("\n").split(",")
            try:
                if fields[0] in ("Hyperlink", "Internallink") and len(fields) >= 7:
                    text = ",".join(fields[1:-5])
                    page, x, y, w, h = (int(v) for v in fields[-5:])
                    records.append((text, page, x, y, w, h, False))
                elif fields[0] == "Header" and len(fields) >= 7:
                    text = ",".join(fields[3:-3])
                    page, x, y = (int(v) for v in fields[-3:])
                    records.append((text, page, x, y, 0, 0, True))
                elif fields[0] not in ("forms", "formbegin", "formend"):
                    records.append(None)
            except ValueError:
                records.append(None)
    return records


def check_side(records, pages):
    """(records placed on a page, of those printed elsewhere or broken over lines). A heading is off when its first word is
    not printed on its page within 8 pt of its place; a link when no word of its page lies in its
    rectangle (the record's text is the link's address, not its words)."""
    checked = off = 0
    for record in records:
        if record is None:
            checked += 1
            off += 1
            continue
        text, page, x, y, w, h, heading = record
        first = WORD.findall(text)
        if page <= 0 or (heading and not first):
            continue
        checked += 1
        if page > len(pages):
            off += 1
            continue
        words = pages[page - 1][3]
        if heading:
            near = any(first[0] in t and abs(y0 - y) <= 8 and abs(x0 - x) <= 60 for x0, y0, x1, y1, t in words)
        else:
            near = any(x0 < x + w + 2 and x1 > x - 2 and (y0 + y1) / 2 >= y - 2 and (y0 + y1) / 2 <= y + h + 2
                       for x0, y0, x1, y1, t in words)
        if not near:
            off += 1
    return checked, off


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--no-install", action="store_true", help="use only the packages already installed")
    parser.add_argument("--keep", help="folder to keep the PDFs in")
    parser.add_argument("--pages", type=int, default=0, help="convert only the first N pages")
    parser.add_argument("--reuse", action="store_true",
                        help="with --keep: measure the PDFs already there instead of converting again")
    parser.add_argument("--platen-arg", action="append", default=[], help="one more argument for platen")
    args = parser.parse_args()

    platen = os.path.join(args.build, "tools", "platen", "platen")
    if not os.access(platen, os.X_OK):
        sys.exit("no platen command in %s: build first (bash scripts/build.sh)" % args.build)
    chromium = shutil.which("chromium")
    if not chromium or not shutil.which("pdftotext"):
        sys.exit("needs chromium and pdftotext: PLATEN_WITH_BENCH=1 scripts/install-deps.sh")
    if not args.no_install:
        install(PACKAGES)

    pages = [p for p in PAGES if os.path.exists(os.path.join("/usr/share", p))]
    if args.pages:
        pages = pages[:args.pages]
    if not pages:
        sys.exit("none of the pages is installed")

    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
                               "--directory", "/usr/share"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = args.keep or tempfile.mkdtemp(prefix="real_pages.")
    os.makedirs(out, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    totals = collections.Counter()
    try:
        for _ in range(50):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        print("%-44s %9s %8s %6s %11s  %s" % ("page", "pages", "missing", "twice", "side off", "fonts"))
        for page in pages:
            url = "http://127.0.0.1:%d/%s" % (port, page)
            name = re.sub(r"[^\w.]+", "_", page)
            ours = os.path.join(out, name + ".platen.pdf")
            theirs = os.path.join(out, name + ".chromium.pdf")
            reused = args.reuse and os.path.exists(ours) and os.path.exists(theirs)
            ran = subprocess.CompletedProcess([], 0, b"", b"") if reused else subprocess.run([platen, "pdf", url, ours, "--paper", "Letter", "--margin", "0.4in", "--quiet",
                                  "--side-file"]
                                 + args.platen_arg, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 timeout=600)
            profile = tempfile.mkdtemp(prefix="real_pages.chromium.")
            reused or subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--no-pdf-header-footer", "--user-data-dir=" + profile, "--print-to-pdf=" + theirs,
                            url], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
            shutil.rmtree(profile, ignore_errors=True)
            if not os.path.exists(ours) or not os.path.exists(theirs):
                print("%-44s failed (platen exit %d: %s)" % (page, ran.returncode,
                                                             ran.stderr.decode(errors="replace").strip()[-200:]))
                totals["failed"] += 1
                continue
            our_pages = bbox_pages(ours)
            their_pages = bbox_pages(theirs)
            missing = sum((text_words(theirs) - text_words(ours)).values())
            twice = lines_in_margins(our_pages)
            checked, off = check_side(side_records(os.path.splitext(ours)[0] + ".txt"), our_pages)
            font_list = fonts(ours)
            print("%-44s %4d/%-4d %8d %6d %5d/%-5d  %s" % (page, len(our_pages), len(their_pages), missing, twice,
                                                          off, checked, ", ".join(font_list) or "-"))
            if ran.returncode != 0:
                print("%-44s platen exit %d: %s" % ("", ran.returncode,
                                                   ran.stderr.decode(errors="replace").strip().splitlines()[-1:]))
            totals["pages"] += len(our_pages)
            totals["chromium pages"] += len(their_pages)
            totals["missing"] += missing
            totals["twice"] += twice
            totals["checked"] += checked
            totals["off"] += off
            totals["exit not 0"] += ran.returncode != 0
            totals["no fonts"] += not font_list
        print("total: %d/%d pages, %d words missing, %d lines twice, %d/%d side records off, "
              "%d PDFs without fonts, %d exits not 0, %d failed"
              % (totals["pages"], totals["chromium pages"], totals["missing"], totals["twice"], totals["off"],
                 totals["checked"], totals["no fonts"], totals["exit not 0"], totals["failed"]))
    finally:
        server.terminate()
        server.wait()
        if not args.keep:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()

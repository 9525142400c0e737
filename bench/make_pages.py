#!/usr/bin/env python3
"""Writes the large benchmark pages into a folder (default bench/generated/, not checked in):

    paragraphs-500.html, paragraphs-3000.html, paragraphs-10000.html  long texts (52, 307, 1021 pages)
    table-2000.html                                                  a 2000-row table
    images-200.html                                                  200 distinct JPEG photos-like images
                                                                     (and one SVG logo) in images/
    images-1000.html                                                 the same with 1000 images

    bench/make_pages.py [folder]

The texts come from a fixed seed, so every run writes the same pages. The JPEGs are made once with
ImageMagick's `convert` (plasma noise, about 10 KB each) and kept when they are there.
"""
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WORDS = ("page print layout record result header footer report margin table column quarter value figure "
         "engine system paper document section total amount invoice customer order number line text "
         "measure width height colour style").split()

HEAD = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>%s</title><style>"
        "body{font-family:'Liberation Serif',serif;margin:0;line-height:1.4}"
        "h2{font-family:'Liberation Sans',sans-serif;border-bottom:1px solid #888}"
        "td,th{border:1px solid #999;padding:2px 6px;font-family:'Liberation Sans',sans-serif;font-size:13px}"
        "table{border-collapse:collapse;width:100%%} img{margin:4px;vertical-align:top}"
        "</style></head><body>\n")


def sentence(rng, words):
    text = " ".join(rng.choice(WORDS) for _ in range(words))
    return text[0].upper() + text[1:] + "."


def paragraphs(path, count):
    rng = random.Random(count)
    with open(path, "w") as out:
        out.write(HEAD % ("%d paragraphs" % count))
        for i in range(count):
            if i % 10 == 0:
                out.write("<h2 id='s%d'>Section %d</h2>\n" % (i // 10, i // 10 + 1))
            out.write("<p>%s %s</p>\n" % (sentence(rng, 40), sentence(rng, 25)))
        out.write("</body></html>\n")


def table(path, rows):
    rng = random.Random(rows)
    with open(path, "w") as out:
        out.write(HEAD % ("%d rows" % rows))
        out.write("<table><thead><tr><th>#</th><th>Item</th><th>Customer</th><th>Amount</th><th>Note</th>"
                  "</tr></thead><tbody>\n")
        for i in range(rows):
            out.write("<tr><td>%d</td><td>%s</td><td>%s</td><td>%d.%02d</td><td>%s</td></tr>\n" % (
                i + 1, sentence(rng, 2), sentence(rng, 3), rng.randrange(10000), rng.randrange(100),
                sentence(rng, 6)))
        out.write("</tbody></table></body></html>\n")


def images(folder, count):
    pictures = os.path.join(folder, "images")
    os.makedirs(pictures, exist_ok=True)
    for i in range(count):
        name = os.path.join(pictures, "photo-%03d.jpg" % i)
        if not os.path.exists(name):
            subprocess.run(["convert", "-seed", str(i + 1), "-size", "320x240", "plasma:", "-blur", "0x1",
                            "-quality", "85", name], check=True)
    logo = os.path.join(pictures, "logo.svg")
    with open(logo, "w") as out:
        out.write("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='60' viewBox='0 0 200 60'>"
                  "<rect x='2' y='2' width='196' height='56' rx='10' fill='#2a6' stroke='#143' stroke-width='3'/>"
                  "<circle cx='32' cy='30' r='18' fill='#fff'/>"
                  "<text x='60' y='40' font-family='Liberation Sans' font-size='26' fill='#fff'>Platen</text>"
                  "</svg>\n")
    with open(os.path.join(folder, "images-%d.html" % count), "w") as out:
        out.write(HEAD % ("%d images" % count))
        out.write("<h2>Photographs</h2><p><img src='images/logo.svg' width='200' height='60'></p>\n")
        for i in range(count):
            out.write("<img src='images/photo-%03d.jpg' width='320' height='240'>\n" % i)
        out.write("</body></html>\n")


def main():
    folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "generated"))
    os.makedirs(folder, exist_ok=True)
    for count in (500, 3000, 10000):
        paragraphs(os.path.join(folder, "paragraphs-%d.html" % count), count)
    table(os.path.join(folder, "table-2000.html"), 2000)
    images(folder, 200)
    images(folder, 1000)
    print(folder)


if __name__ == "__main__":
    main()

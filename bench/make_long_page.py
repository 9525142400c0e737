#!/usr/bin/env python3
"""Writes a long self-contained page to standard output: PARAGRAPHS paragraphs (default 3000), a heading
every 20 paragraphs (h2, with an h3 every 5 paragraphs between), and in each paragraph one link to a
heading of the page and one link to an outside address (plain text instead with --no-links).

    make_long_page.py [PARAGRAPHS] [--no-links]"""
import sys

arguments = [a for a in sys.argv[1:] if a != "--no-links"]
links = "--no-links" not in sys.argv[1:]
count = int(arguments[0]) if arguments else 3000
out = ["<!DOCTYPE html><html><head><meta charset='utf-8'><title>Long report</title></head><body>"]
for i in range(count):
    if i % 20 == 0:
        out.append("<h2 id='s%d'>Section %d</h2>" % (i // 20, i // 20 + 1))
    elif i % 5 == 0:
        out.append("<h3>Part %d.%d</h3>" % (i // 20 + 1, (i % 20) // 5))
    paragraph = ("<p>Paragraph %d. The figures of this quarter follow the plan; see <a href='#s%d'>section %d</a> "
               "and the <a href='https://example.org/ledger/%d'>ledger entry %d</a> for the details behind "
               "them. Deliveries, returns and stock moved within the expected range.</p>"
               % (i + 1, i // 40, i // 40 + 1, i, i))
    if not links:
        paragraph = paragraph.replace("<a href='#s%d'>" % (i // 40), "").replace(
            "<a href='https://example.org/ledger/%d'>" % i, "").replace("</a>", "")
    out.append(paragraph)
out.append("</body></html>")
sys.stdout.write("\n".join(out))

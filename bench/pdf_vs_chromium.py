#!/usr/bin/env python3
"""Converts sample pages to PDF with platen (the C entry, through the test host) and with headless
Chromium, in turns, and prints the median wall time and peak memory (max RSS) of each and their ratios.

    bench/pdf_vs_chromium.py [--build DIR] [--runs N] [pages...]

Pages default to examples/*.html, or bench/pages/*.html when there are none. Needs chromium and
/usr/bin/time (scripts/install-deps.sh installs both with PLATEN_WITH_BENCH=1) and a build of the
entry_host target.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def measure(command, env=None):
    """Runs the command under /usr/bin/time -v; returns (wall seconds, max RSS in KiB)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        result = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        text = report.read()
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr.decode(errors="replace")[-2000:]))
    wall = rss = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("Elapsed (wall clock) time"):
            clock = line.rsplit(" ", 1)[1]
            seconds = 0.0
            for part in clock.split(":"):
                seconds = seconds * 60 + float(part)
            wall = seconds
        elif line.startswith("Maximum resident set size"):
            rss = int(line.rsplit(" ", 1)[1])
    return wall, rss


def platen_command(host, page, output):
    # 8.5 x 11 inches, no scripts delay: the same letter paper Chromium prints on by default.
    return [host, "pdf", page, "8.5", "11", output, "--js-delay", "0"]


def chromium_command(chromium, page, output, profile):
    return [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--print-to-pdf=" + output, "file://" + page]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder holding tests/entry/entry_host")
    parser.add_argument("--runs", type=int, default=5, help="conversions per page and tool")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()

    host = os.path.join(args.build, "tests", "entry", "entry_host")
    if not os.access(host, os.X_OK):
        sys.exit("no entry host at %s: build the entry_host target first" % host)
    if not os.access("/usr/bin/time", os.X_OK) or not shutil.which(args.chromium):
        sys.exit("needs /usr/bin/time and chromium: PLATEN_WITH_BENCH=1 scripts/install-deps.sh")
    pages = args.pages or sorted(glob.glob(os.path.join(ROOT, "examples", "*.html"))) \
        or sorted(glob.glob(os.path.join(HERE, "pages", "*.html")))
    if not pages:
        sys.exit("no pages to convert")

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    results = {"platen": {"wall": [], "rss": []}, "chromium": {"wall": [], "rss": []}}
    print("%-16s %12s %12s %12s %12s" % ("page", "platen s", "chromium s", "platen MiB", "chromium MiB"))
    with tempfile.TemporaryDirectory(prefix="platen-bench-") as work:
        for page in pages:
            page = os.path.abspath(page)
            per = {"platen": {"wall": [], "rss": []}, "chromium": {"wall": [], "rss": []}}
            for run in range(args.runs):
                # In turns, so that a slow spell of the machine hits both alike.
                out = os.path.join(work, "platen.pdf")
                wall, rss = measure(platen_command(host, page, out), env)
                per["platen"]["wall"].append(wall)
                per["platen"]["rss"].append(rss)
                profile = tempfile.mkdtemp(prefix="profile-", dir=work)
                out = os.path.join(work, "chromium.pdf")
                wall, rss = measure(chromium_command(args.chromium, page, out, profile))
                per["chromium"]["wall"].append(wall)
                per["chromium"]["rss"].append(rss)
                shutil.rmtree(profile, ignore_errors=True)
            for tool in per:
                for key in ("wall", "rss"):
                    results[tool][key].extend(per[tool][key])
            print("%-16s %12.3f %12.3f %12.1f %12.1f" % (
                os.path.basename(page),
                statistics.median(per["platen"]["wall"]), statistics.median(per["chromium"]["wall"]),
                statistics.median(per["platen"]["rss"]) / 1024, statistics.median(per["chromium"]["rss"]) / 1024))

    platen_wall = statistics.median(results["platen"]["wall"])
    chromium_wall = statistics.median(results["chromium"]["wall"])
    platen_rss = statistics.median(results["platen"]["rss"])
    chromium_rss = statistics.median(results["chromium"]["rss"])
    print()
    print("median wall time: platen %.3f s, chromium %.3f s, ratio %.3f (target <= 0.2)"
          % (platen_wall, chromium_wall, platen_wall / chromium_wall))
    print("median peak memory: platen %.1f MiB, chromium %.1f MiB, ratio %.3f (target <= 0.5)"
          % (platen_rss / 1024, chromium_rss / 1024, platen_rss / chromium_rss))


if __name__ == "__main__":
    main()

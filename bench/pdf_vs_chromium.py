#!/usr/bin/env python3
"""Converts sample pages to PDF with platen (the C entry, through the test host) and with headless
Chromium, in turns, and prints the median wall time and peak memory of each and their ratios.

    bench/pdf_vs_chromium.py [--build DIR] [--runs N] [--large] [pages...]

Pages default to examples/*.html, or bench/pages/*.html when there are none; --large takes the pages
bench/make_pages.py writes into bench/generated/ (made when missing): 500, 3000 and 10000 paragraphs,
a 2000-row table and 200 and 1000 JPEG images. Memory is the peak resident size: for platen its one process,
for Chromium both its largest process (what /usr/bin/time reports) and the peak of the sum over its
process tree (sampled every 20 ms). Needs chromium and /usr/bin/time (scripts/install-deps.sh installs
both with PLATEN_WITH_BENCH=1) and a build of the entry_host target.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def descendants(root):
    """The process ids below root (from /proc), root excluded."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = [], [root]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(command, env=None, tree=False):
    """Runs the command under /usr/bin/time -v; returns (wall seconds, max RSS in KiB of the largest
    process, peak of the summed RSS of the process tree in KiB or None when tree is False)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        process = subprocess.Popen(["/usr/bin/time", "-v", "-o", report.name] + command,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        peak = 0
        if tree:
            while process.poll() is None:
                peak = max(peak, sum(resident_kib(pid) for pid in descendants(process.pid)))
                time.sleep(0.02)
        stderr = process.communicate()[1]
        text = report.read()
    if process.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), stderr.decode(errors="replace")[-2000:]))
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
    return wall, rss, (max(peak, rss) if tree else None)


def platen_command(host, page, output):
    # 8.5 x 11 inches, no scripts delay: the same letter paper Chromium prints on by default.
    return [host, "pdf", page, "8.5", "11", output, "--js-delay", "0"]


def chromium_command(chromium, page, output, profile):
    return [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--print-to-pdf=" + output, "file://" + page]


def large_pages():
    folder = os.path.join(HERE, "generated")
    names = ["paragraphs-500.html", "paragraphs-3000.html", "paragraphs-10000.html", "table-2000.html",
             "images-200.html", "images-1000.html"]
    if not all(os.path.exists(os.path.join(folder, n)) for n in names):
        subprocess.run([sys.executable, os.path.join(HERE, "make_pages.py"), folder], check=True,
                       stdout=subprocess.DEVNULL)
    return [os.path.join(folder, n) for n in names]


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder holding tests/entry/entry_host")
    parser.add_argument("--runs", type=int, default=5, help="conversions per page and tool")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--large", action="store_true", help="the large generated pages (bench/make_pages.py)")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()

    host = os.path.join(args.build, "tests", "entry", "entry_host")
    if not os.access(host, os.X_OK):
        sys.exit("no entry host at %s: build the entry_host target first" % host)
    if not os.access("/usr/bin/time", os.X_OK) or not shutil.which(args.chromium):
        sys.exit("needs /usr/bin/time and chromium: PLATEN_WITH_BENCH=1 scripts/install-deps.sh")
    pages = list(args.pages)
    if args.large:
        pages += large_pages()
    if not pages:
        pages = sorted(glob.glob(os.path.join(ROOT, "examples", "*.html"))) \
            or sorted(glob.glob(os.path.join(HERE, "pages", "*.html")))
    if not pages:
        sys.exit("no pages to convert")

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    keys = ("wall", "rss", "sum", "size")
    results = {"platen": {k: [] for k in keys}, "chromium": {k: [] for k in keys}}
    print("%-22s %9s %9s %6s %9s %9s %9s %6s %6s %9s %9s" % (
        "page", "platen s", "chrom. s", "ratio", "platen M", "chr. max", "chr. sum", "/max", "/sum",
        "platen kB", "chrom. kB"))
    with tempfile.TemporaryDirectory(prefix="platen-bench-") as work:
        for page in pages:
            page = os.path.abspath(page)
            per = {"platen": {k: [] for k in keys}, "chromium": {k: [] for k in keys}}
            for run in range(args.runs):
                # In turns, so that a slow spell of the machine hits both alike.
                out = os.path.join(work, "platen.pdf")
                wall, rss, total = measure(platen_command(host, page, out), env, tree=True)
                for key, value in zip(keys, (wall, rss, total, os.path.getsize(out))):
                    per["platen"][key].append(value)
                profile = tempfile.mkdtemp(prefix="profile-", dir=work)
                out = os.path.join(work, "chromium.pdf")
                wall, rss, total = measure(chromium_command(args.chromium, page, out, profile), tree=True)
                for key, value in zip(keys, (wall, rss, total, os.path.getsize(out))):
                    per["chromium"][key].append(value)
                shutil.rmtree(profile, ignore_errors=True)
            for tool in per:
                for key in keys:
                    results[tool][key].extend(per[tool][key])
            p, c = per["platen"], per["chromium"]
            print("%-22s %9.3f %9.3f %6.3f %9.1f %9.1f %9.1f %6.3f %6.3f %9.0f %9.0f" % (
                os.path.basename(page)[:22], median(p["wall"]), median(c["wall"]),
                median(p["wall"]) / median(c["wall"]),
                median(p["rss"]) / 1024, median(c["rss"]) / 1024, median(c["sum"]) / 1024,
                median(p["rss"]) / median(c["rss"]), median(p["rss"]) / median(c["sum"]),
                median(p["size"]) / 1024, median(c["size"]) / 1024), flush=True)

    platen_wall = median(results["platen"]["wall"])
    chromium_wall = median(results["chromium"]["wall"])
    platen_rss = median(results["platen"]["rss"])
    chromium_rss = median(results["chromium"]["rss"])
    chromium_sum = median(results["chromium"]["sum"])
    print()
    print("median wall time: platen %.3f s, chromium %.3f s, ratio %.3f"
          % (platen_wall, chromium_wall, platen_wall / chromium_wall))
    print("median peak memory: platen %.1f MiB, chromium %.1f MiB largest process (ratio %.3f), "
          "%.1f MiB all processes (ratio %.3f)"
          % (platen_rss / 1024, chromium_rss / 1024, platen_rss / chromium_rss, chromium_sum / 1024,
             platen_rss / chromium_sum))
    try:
        load = os.getloadavg()
        print("load average at the end: %.2f %.2f %.2f on %d cores" % (load + (os.cpu_count(),)))
    except OSError:
        pass


if __name__ == "__main__":
    main()

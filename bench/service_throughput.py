#!/usr/bin/env python3
"""Conversions a second and memory of platen as a service against its alternatives, on the same pages
served from a loopback web server:

  (a) one `platen pdf` process per job, one job at a time;
  (b) `platen serve` with 1 and with 2 warm workers, as many clients at once as workers;
  (c) a warm headless Chromium (puppeteer-core driving Debian's chromium: one browser, a new page per
      job, page.pdf), one and two pages at once.

    PLATEN_WITH_BENCH=1 scripts/install-deps.sh && (cd bench && npm install)
    bench/service_throughput.py [--build DIR] [--jobs N]

Memory is the peak of the summed resident memory of the whole process tree (the service and its
workers; the browser and all its helper processes), sampled every 20 ms. Every conversion waits 0 ms
for scripts after the load, PDF on A4.
"""
import argparse
import functools
import glob
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def tree_rss_kib(pid):
    total = 0
    stack = [pid]
    while stack:
        current = stack.pop()
        try:
            with open("/proc/%d/status" % current) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            continue
        stack += children(current)
    return total


class PeakMemory:
    """Follows the summed RSS of a process tree in a thread; peak in MiB."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            self.peak = max(self.peak, tree_rss_kib(self.pid))
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak / 1024.0


def start_web_server():
    class QuietHandler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(QuietHandler, directory=ROOT)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def one_process_per_job(platen, urls, jobs, out):
    peak = 0.0
    started = time.monotonic()
    for i in range(jobs):
        process = subprocess.Popen([platen, "pdf", urls[i % len(urls)], os.path.join(out, "a.pdf"), "--js-delay", "0"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        memory = PeakMemory(process.pid)
        if process.wait() != 0:
            sys.exit("platen pdf failed on %s" % urls[i % len(urls)])
        peak = max(peak, memory.stop())
    return jobs / (time.monotonic() - started), peak


def serve(platen, urls, jobs, workers, out):
    process = subprocess.Popen([platen, "serve", "--listen", "127.0.0.1:0", "--workers", str(workers),
                                "--allow-private-network"], stderr=subprocess.PIPE, text=True)
    line = process.stderr.readline()
    match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not match:
        process.kill()
        sys.exit("platen serve did not start: " + line)
    endpoint = "http://127.0.0.1:%s/convert/pdf" % match.group(1)

    def convert(url):
        body = json.dumps({"url": url, "options": {"js-delay": 0}}).encode()
        request = urllib.request.Request(endpoint, data=body, headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=120) as answer:
            if answer.status != 200 or not answer.read(5).startswith(b"%PDF"):
                raise RuntimeError("conversion failed")

    for i in range(2 * workers):
        convert(urls[i % len(urls)])
    memory = PeakMemory(process.pid)
    counter = iter(range(jobs))
    lock = threading.Lock()
    failures = []

    def lane():
        while True:
            with lock:
                index = next(counter, None)
            if index is None:
                return
            try:
                convert(urls[index % len(urls)])
            except Exception as error:  # noqa: BLE001 - reported below
                failures.append(error)
                return

    started = time.monotonic()
    lanes = [threading.Thread(target=lane) for _ in range(workers)]
    for t in lanes:
        t.start()
    for t in lanes:
        t.join()
    elapsed = time.monotonic() - started
    peak = memory.stop()
    process.terminate()
    process.wait(timeout=120)
    if failures:
        sys.exit("platen serve failed: %s" % failures[0])
    return jobs / elapsed, peak


def chromium(urls, jobs, concurrency, out):
    script = os.path.join(HERE, "service_throughput_chromium.js")
    url_file = os.path.join(out, "urls.txt")
    with open(url_file, "w") as f:
        f.write("\n".join(urls) + "\n")
    process = subprocess.Popen(["node", script, "--urls", url_file, "--jobs", str(jobs), "--concurrency",
                                str(concurrency), "--out", out], stdout=subprocess.PIPE, text=True, cwd=HERE)
    first = json.loads(process.stdout.readline())
    memory = PeakMemory(first["browserPid"])
    result = json.loads(process.stdout.readline())
    peak = memory.stop()
    process.wait(timeout=120)
    return result["jobs"] / result["seconds"], peak


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--jobs", type=int, default=60, help="timed conversions per configuration")
    args = parser.parse_args()
    platen = os.path.join(args.build, "tools", "platen", "platen")
    if not os.access(platen, os.X_OK):
        sys.exit("no %s: build first" % platen)
    have_chromium = shutil.which("chromium") and os.path.isdir(os.path.join(HERE, "node_modules", "puppeteer-core"))
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

    web = start_web_server()
    base = "http://127.0.0.1:%d/" % web.server_address[1]
    pages = sorted(glob.glob(os.path.join(ROOT, "examples", "*.html"))) + sorted(glob.glob(os.path.join(HERE, "pages", "*.html")))
    urls = [base + os.path.relpath(p, ROOT) for p in pages]

    rows = []
    with tempfile.TemporaryDirectory() as out:
        rows.append(("(a) one platen process per job", *one_process_per_job(platen, urls, args.jobs, out)))
        for workers in (1, 2):
            rows.append(("(b) platen serve, %d worker%s" % (workers, "s" if workers > 1 else ""),
                         *serve(platen, urls, args.jobs, workers, out)))
        if have_chromium:
            for concurrency in (1, 2):
                rows.append(("(c) warm Chromium (puppeteer-core), %d page%s at once" % (concurrency, "s" if concurrency > 1 else ""),
                             *chromium(urls, args.jobs, concurrency, out)))
        else:
            print("chromium or bench/node_modules/puppeteer-core missing: (c) left out", file=sys.stderr)
    web.shutdown()

    print("%d PDF conversions per configuration over %d pages (%s)" % (args.jobs, len(urls), ", ".join(os.path.relpath(p, ROOT) for p in pages)))
    print()
    print("| | conversions/s | peak memory |")
    print("|---|---|---|")
    for name, rate, memory in rows:
        print("| %s | %.1f | %.0f MiB |" % (name, rate, memory))
    best_serve = max(r for n, r, m in rows if n.startswith("(b)"))
    serve_memory = max(m for n, r, m in rows if n.startswith("(b)"))
    print()
    print("warm platen (best of b) / one process per job (a): %.2fx conversions/s" % (best_serve / rows[0][1]))
    chromium_rows = [(r, m) for n, r, m in rows if n.startswith("(c)")]
    if chromium_rows:
        best_chromium = max(chromium_rows)
        print("warm platen / warm Chromium (best of c): %.2fx conversions/s" % (best_serve / best_chromium[0]))
        print("memory of platen serve (largest of b) / Chromium (at its best c): %.2f" % (serve_memory / best_chromium[1]))


if __name__ == "__main__":
    main()

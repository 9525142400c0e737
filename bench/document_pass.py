#!/usr/bin/env python3
"""The cost of the command's document pass (link annotations, outline, information) on a long page.

Converts the page (default: a generated page of 3000 paragraphs, each with a link to a section and a
link to an outside address, a heading every 5 paragraphs; see make_long_page.py) in turns with:

  full     platen pdf PAGE OUT --js-delay 0                       (links, outline, information)
  info     platen pdf PAGE OUT --js-delay 0 --no-pdf-links --no-outline   (information only)
  entry    tests/entry/entry_host pdf PAGE 8.27 11.69 OUT --js-delay 0 --links 1 --headings 1
           (the C entry: same print and side file, no document pass)

and prints the median CPU time (user + system, from /usr/bin/time) and wall time of each. The machine
this was written on is shared, so CPU time is the figure to compare; the pass's share is
(full - entry) / full.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def measure(command, env):
    result = subprocess.run(["/usr/bin/time", "-f", "%U %S %e"] + command, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr))
    user, system, wall = result.stderr.strip().splitlines()[-1].split()
    return float(user) + float(system), float(wall)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--paragraphs", type=int, default=3000)
    parser.add_argument("--no-links", action="store_true", help="generate the page without links")
    parser.add_argument("page", nargs="?")
    args = parser.parse_args()

    platen = os.path.join(args.build, "tools", "platen", "platen")
    host = os.path.join(args.build, "tests", "entry", "entry_host")
    for program in (platen, host):
        if not os.access(program, os.X_OK):
            sys.exit("missing %s: build the platen_tool and entry_host targets first" % program)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="platen-pass-") as work:
        page = args.page
        if not page:
            page = os.path.join(work, "long.html")
            with open(page, "w") as f:
                subprocess.run([sys.executable, os.path.join(HERE, "make_long_page.py"), str(args.paragraphs)]
                               + (["--no-links"] if args.no_links else []), stdout=f, check=True)
        out = os.path.join(work, "out.pdf")
        commands = {
            "full": [platen, "pdf", page, out, "--js-delay", "0", "-q"],
            "info": [platen, "pdf", page, out, "--js-delay", "0", "-q", "--no-pdf-links", "--no-outline"],
            "entry": [host, "pdf", page, "8.27", "11.69", out, "--js-delay", "0", "--links", "1", "--headings", "1"],
        }
        times = {name: ([], []) for name in commands}
        for _ in range(args.runs):
            # In turns, so that a slow spell of the machine hits all alike.
            for name, command in commands.items():
                cpu, wall = measure(command, env)
                times[name][0].append(cpu)
                times[name][1].append(wall)
    cpu = {name: statistics.median(t[0]) for name, t in times.items()}
    wall = {name: statistics.median(t[1]) for name, t in times.items()}
    for name in commands:
        print("%-6s cpu %.3f s  wall %.3f s" % (name, cpu[name], wall[name]))
    print("document pass: %.3f s cpu, %.1f%% of the conversion (links and outline %.3f s, information %.3f s)"
          % (cpu["full"] - cpu["entry"], 100.0 * (cpu["full"] - cpu["entry"]) / cpu["full"],
             cpu["full"] - cpu["info"], cpu["info"] - cpu["entry"]))


if __name__ == "__main__":
    main()

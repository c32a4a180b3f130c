#!/usr/bin/env python3
"""Whole-process benchmarks of wadcarve beside cat, cp and the peers that do the same job.

Generates archives from 16 MiB to 2 GiB, then times, run by run and in pairs, listing against
`cat WAD > /dev/null` and a `grep | wc` pipeline and scalpel's audit, and extraction against
`cp WAD dir/` and scalpel's carving, with the output removed and `sync` before every writing
run. Prints medians of the paired ratios and peak memory, the per-entry costs on 1 KiB pieces,
and writes BENCHMARKS.md and bench/chart.svg. Run it through scripts/benchmark.
"""
import argparse
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MiB = 1 << 20


def run(argv):
    """Runs a command with its output discarded; returns (seconds, peak resident KiB)."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"benchmark: {' '.join(argv)} failed with status {status}")
    return seconds, usage.ru_maxrss


def fresh(path):
    """Removes `path` and flushes the disk, so that no writing run pays for the one before."""
    shutil.rmtree(path, ignore_errors=True)
    subprocess.run(["sync"], check=True)


def median_ratio(numerators, denominators):
    return statistics.median(n / d for n, d in zip(numerators, denominators))


def ratio_range(numerators, denominators):
    ratios = [n / d for n, d in zip(numerators, denominators)]
    return min(ratios), max(ratios)


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.join(ROOT, "build", "release")
        self.wadcarve = os.path.join(self.build, "wadcarve")
        self.work = os.path.abspath(args.work)
        os.makedirs(self.work, exist_ok=True)
        self.has_scalpel = shutil.which("scalpel") is not None
        self.scalpel_conf = os.path.join(self.work, "scalpel.conf")
        with open(self.scalpel_conf, "w") as conf:
            # One rule: a file starts at "VAGp" and is at most 600 KiB long.
            conf.write("vag y 614400 VAGp\n")

    def archive(self, mib, extra=(), name=None):
        name = name or f"mono-{mib}"
        wad = os.path.join(self.work, name + ".wad")
        dictionary = os.path.join(self.work, name + ".dir")
        if not (os.path.exists(wad) and os.path.exists(dictionary)):
            subprocess.run([os.path.join(self.build, "bench", "make_wad"), wad, dictionary,
                            str(mib), "--seed", "7", *extra], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cat", wad], check=True, stdout=subprocess.DEVNULL)  # a warm page cache
        return wad, dictionary

    def entries(self, wad, dictionary):
        out = subprocess.run([self.wadcarve, "--wad", wad, "--dict", dictionary, "--game", "1"],
                             check=True, capture_output=True).stdout
        return int(out.splitlines()[-1].split()[1])

    def measure_size(self, mib, runs):
        wad, dictionary = self.archive(mib)
        out = os.path.join(self.work, "out")
        times = {key: [] for key in ("cat", "list", "grep", "audit", "cp", "extract", "carve")}
        rss = {"list": 0, "extract": 0}
        carve = self.has_scalpel and mib <= self.args.scalpel_max_mib
        for _ in range(runs):
            times["cat"].append(run(["cat", wad])[0])
            seconds, peak = run([self.wadcarve, "--wad", wad, "--dict", dictionary, "--game", "1"])
            times["list"].append(seconds)
            rss["list"] = max(rss["list"], peak)
            times["grep"].append(run(["sh", "-c", f"LC_ALL=C grep -obUaP VAGp '{wad}' | wc -l"])[0])
            if carve:
                fresh(out)
                times["audit"].append(run(["scalpel", "-p", "-c", self.scalpel_conf, "-o", out, wad])[0])
            fresh(out)
            os.makedirs(out)
            times["cp"].append(run(["cp", wad, out + "/"])[0])
            fresh(out)
            seconds, peak = run([self.wadcarve, "--wad", wad, "--dict", dictionary, "--game", "1",
                                 "--output", out])
            times["extract"].append(seconds)
            rss["extract"] = max(rss["extract"], peak)
            if carve:
                fresh(out)
                times["carve"].append(run(["scalpel", "-c", self.scalpel_conf, "-o", out, wad])[0])
        fresh(out)
        inputs_kib = (os.path.getsize(wad) + os.path.getsize(dictionary)) / 1024
        return {
            "mib": mib,
            "entries": self.entries(wad, dictionary),
            "times": times,
            "median": {k: statistics.median(v) for k, v in times.items() if v},
            "ratio": {
                "list/cat": median_ratio(times["list"], times["cat"]),
                "extract/cp": median_ratio(times["extract"], times["cp"]),
                "grep/list": median_ratio(times["grep"], times["list"]),
                **({"audit/list": median_ratio(times["audit"], times["list"]),
                    "carve/extract": median_ratio(times["carve"], times["extract"])} if carve else {}),
            },
            "spread": {
                "list/cat": ratio_range(times["list"], times["cat"]),
                "extract/cp": ratio_range(times["extract"], times["cp"]),
                "grep/list": ratio_range(times["grep"], times["list"]),
                **({"carve/extract": ratio_range(times["carve"], times["extract"])} if carve else {}),
            },
            "rss_over_inputs_mib": {k: (v - inputs_kib) / 1024 for k, v in rss.items()},
        }

    def measure_small_pieces(self, runs):
        wad, dictionary = self.archive(64, ("--min-piece", "1024", "--max-piece", "1024"), "small-64")
        count = self.entries(wad, dictionary)
        out = os.path.join(self.work, "out")
        listing, extraction, creation = [], [], []
        for _ in range(runs):
            listing.append(run([self.wadcarve, "--wad", wad, "--dict", dictionary, "--game", "1"])[0])
            fresh(out)
            extraction.append(run([self.wadcarve, "--wad", wad, "--dict", dictionary, "--game", "1",
                                   "--output", out])[0])
            fresh(out)
            os.makedirs(out)
            creation.append(run([os.path.join(self.build, "bench", "create_files"), out, str(count),
                                 "1024"])[0])
        fresh(out)
        micro = 1e6 / count
        return {
            "entries": count,
            "list_us": statistics.median(listing) * micro,
            "extract_us": statistics.median(extraction) * micro,
            "create_us": statistics.median(creation) * micro,
        }

    def scanner_benchmark(self):
        binary = os.path.join(self.build, "bench", "parse_vag_benchmark")
        if not os.path.exists(binary):
            return "(Google Benchmark is not installed: run scripts/setup bench)"
        return subprocess.run([binary, "--benchmark_min_time=0.2"], check=True, capture_output=True,
                              text=True).stdout.strip()


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as info:
        memory = int(info.readline().split()[1]) / (1 << 20)
    flags = open("/proc/cpuinfo").read()
    simd = "AVX2" if " avx2" in flags else "SSE2"
    return (f"{model}, {os.cpu_count()} logical processors, {memory:.0f} GiB of memory, "
            f"{platform.system()} {platform.release()}; the scan uses {simd}.")


def chart(results, path):
    """Time against archive size, both on log scales, one line per command."""
    series = [("wadcarve listing", "list", "#1f77b4"), ("cat WAD > /dev/null", "cat", "#7fb8e6"),
              ("wadcarve extraction", "extract", "#d62728"), ("cp WAD dir/", "cp", "#f4a3a3"),
              ("grep -obUaP | wc -l", "grep", "#2ca02c"), ("scalpel audit", "audit", "#9467bd"),
              ("scalpel carving", "carve", "#8c564b")]
    width, height, left, right, top, bottom = 760, 460, 70, 200, 30, 50
    sizes = [r["mib"] for r in results]
    values = [r["median"][key] for r in results for _, key, _ in series if key in r["median"]]
    x0, x1 = math.log10(min(sizes)), math.log10(max(sizes))
    y0, y1 = math.floor(math.log10(min(values))), math.ceil(math.log10(max(values)))
    px = lambda mib: left + (math.log10(mib) - x0) / ((x1 - x0) or 1) * (width - left - right)
    py = lambda s: top + (y1 - math.log10(s)) / (y1 - y0) * (height - top - bottom)
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>']
    for exponent in range(y0, y1 + 1):
        y = py(10 ** exponent)
        svg.append(f'<line x1="{left}" y1="{y:.1f}" x2="{width - right}" y2="{y:.1f}" stroke="#ddd"/>')
        svg.append(f'<text x="{left - 8}" y="{y + 4:.1f}" text-anchor="end">{10 ** exponent:g} s</text>')
    for mib in sizes:
        x = px(mib)
        svg.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{height - bottom}" stroke="#eee"/>')
        label = f"{mib // 1024} GiB" if mib >= 1024 else f"{mib} MiB"
        svg.append(f'<text x="{x:.1f}" y="{height - bottom + 18}" text-anchor="middle">{label}</text>')
    svg.append(f'<text x="{(left + width - right) / 2}" y="{height - 10}" text-anchor="middle">'
               'archive size (median of paired runs, log scales)</text>')
    for index, (label, key, colour) in enumerate(series):
        points = [(px(r["mib"]), py(r["median"][key])) for r in results if key in r["median"]]
        if not points:
            continue
        path_data = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
        dash = ' stroke-dasharray="5,3"' if key in ("cat", "cp") else ""
        svg.append(f'<polyline points="{path_data}" fill="none" stroke="{colour}" stroke-width="2"{dash}/>')
        for x, y in points:
            svg.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3" fill="{colour}"/>')
        ly = top + 10 + index * 20
        svg.append(f'<line x1="{width - right + 15}" y1="{ly}" x2="{width - right + 40}" y2="{ly}" '
                   f'stroke="{colour}" stroke-width="2"{dash}/>')
        svg.append(f'<text x="{width - right + 46}" y="{ly + 4}">{label}</text>')
    svg.append("</svg>")
    with open(path, "w") as out:
        out.write("\n".join(svg) + "\n")


def report(results, small, scanner, runs):
    by_size = {r["mib"]: r for r in results}
    gib = by_size.get(1024) or results[-1]
    ratio = gib["ratio"]
    spread = lambda key: "%.2f to %.2f" % gib["spread"][key]
    goal = lambda ok: "met" if ok else "NOT MET"
    lines = [
        "# Benchmarks",
        "",
        "Written by `scripts/benchmark`, which regenerates every figure and `bench/chart.svg` from a",
        "fresh clone. Times are medians of runs taken in pairs (wadcarve and its reference in the same",
        "round); ratios are medians of the per-round ratios. Page cache warm; every writing run starts",
        "after its output was removed and `sync` ran.",
        "",
        f"Machine: {machine()}",
        "",
        f"## Against the goals ({gib['mib']} MiB archive, {gib['entries']} files, {runs} rounds)",
        "",
        "| measure | median | rounds ranged | goal | |",
        "|---|---|---|---|---|",
        f"| listing / `cat WAD > /dev/null` | {ratio['list/cat']:.2f} x | {spread('list/cat')} | at most 1.0 x | {goal(ratio['list/cat'] <= 1.0)} |",
        f"| extraction / `cp WAD dir/` | {ratio['extract/cp']:.2f} x | {spread('extract/cp')} | at most 2.5 x | {goal(ratio['extract/cp'] <= 2.5)} |",
        f"| `grep -obUaP VAGp WAD \\| wc -l` / listing | {ratio['grep/list']:.1f} x | {spread('grep/list')} | at least 4 x | {goal(ratio['grep/list'] >= 4)} |",
    ]
    if "carve/extract" in ratio:
        lines += [
            f"| scalpel audit / listing | {ratio['audit/list']:.1f} x | | | |",
            f"| scalpel carving / extraction | {ratio['carve/extract']:.1f} x | {spread('carve/extract')} | at least 5 x | {goal(ratio['carve/extract'] >= 5)} |",
        ]
    lines += [
        f"| listing 64 MiB of 1 KiB pieces, per entry | {small['list_us']:.2f} µs | | at most 1.5 µs | {goal(small['list_us'] <= 1.5)} |",
        f"| extraction of the same, per file | {small['extract_us']:.1f} µs | | creating a file: {small['create_us']:.1f} µs | |",
        f"| peak memory above the two inputs, listing | {gib['rss_over_inputs_mib']['list']:.1f} MiB | | at most 16 MiB | {goal(gib['rss_over_inputs_mib']['list'] <= 16)} |",
        f"| peak memory above the two inputs, extraction | {gib['rss_over_inputs_mib']['extract']:.1f} MiB | | at most 16 MiB | {goal(gib['rss_over_inputs_mib']['extract'] <= 16)} |",
        "",
        "Reading the figures: listing and `cat` both read every byte of the archive from memory",
        "once, so both run at the machine's memory bandwidth, which on these shared machines moves",
        "from run to run; listing stays at about the speed of `cat` (the scan itself runs at about",
        "15 GB/s from cache, see below; the rest is the cost of mapping the page cache). Writing",
        "runs depend on the disk's write-back and vary several-fold between rounds, for `cp` as for",
        "wadcarve; pairing each run with its reference keeps the ratios meaningful.",
        "",
        "## Time against size",
        "",
        "![time against archive size](bench/chart.svg)",
        "",
        "| size | files | cat | listing | ms per GiB | cp | extraction | ms per GiB | grep | scalpel audit | scalpel carving | memory above inputs (list / extract) |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in results:
        m = r["median"]
        per_gib = lambda key: m[key] / (r["mib"] / 1024) * 1000
        optional = lambda key: f"{m[key]:.3f} s" if key in m else "not run"
        lines.append(
            f"| {r['mib']} MiB | {r['entries']} | {m['cat']:.3f} s | {m['list']:.3f} s | {per_gib('list'):.0f} | "
            f"{m['cp']:.3f} s | {m['extract']:.3f} s | {per_gib('extract'):.0f} | {m['grep']:.3f} s | "
            f"{optional('audit')} | {optional('carve')} | {r['rss_over_inputs_mib']['list']:.1f} / "
            f"{r['rss_over_inputs_mib']['extract']:.1f} MiB |")
    lines += [
        "",
        "scalpel runs with one rule, a `VAGp` header and files of at most 600 KiB, so it writes that",
        "much for every header it finds; it is left out above "
        f"{Bench.scalpel_max_label} because of the disk space that takes.",
        "",
        "## The scanner alone",
        "",
        "`build/release/bench/parse_vag_benchmark`, archives in memory:",
        "",
        "```",
        scanner,
        "```",
        "",
    ]
    with open(os.path.join(ROOT, "BENCHMARKS.md"), "w") as out:
        out.write("\n".join(lines))
    print("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-data"),
                        help="where archives and outputs go (needs about 8 GiB)")
    parser.add_argument("--runs", type=int, default=5, help="rounds per archive size")
    parser.add_argument("--sizes", default="16,64,256,1024,2048", help="archive sizes in MiB")
    parser.add_argument("--scalpel-max-mib", type=int, default=1024,
                        help="largest archive that scalpel carves")
    args = parser.parse_args()
    Bench.scalpel_max_label = f"{args.scalpel_max_mib} MiB"
    bench = Bench(args)
    results = []
    for mib in (int(size) for size in args.sizes.split(",")):
        print(f"benchmark: {mib} MiB", file=sys.stderr)
        results.append(bench.measure_size(mib, args.runs))
    print("benchmark: 1 KiB pieces", file=sys.stderr)
    small = bench.measure_small_pieces(args.runs)
    print("benchmark: scanner", file=sys.stderr)
    scanner = bench.scanner_benchmark()
    chart(results, os.path.join(ROOT, "bench", "chart.svg"))
    report(results, small, scanner, args.runs)


if __name__ == "__main__":
    main()

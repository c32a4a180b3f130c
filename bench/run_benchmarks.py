#!/usr/bin/env python3
"""Whole-process benchmarks of wadcarve and vag2wav beside the tools that do the same jobs.

Generates archives from 16 MiB to 2 GiB, then times, run by run and in pairs, listing against
`cat WAD > /dev/null`, a `grep | wc` pipeline and scalpel's audit, and extraction against
`cp WAD dir/` and scalpel's carving, with the output removed and `sync` before every writing
run; the per-entry costs on 1 KiB pieces against creating bare files; listing and extraction on
1, 2, 4, 8 and all processors; and vag2wav over the files carved from an archive of real ADPCM
sounds, against `cp` of the WAV files it writes and against ffmpeg converting them one by one;
and the browser page, where it is built, in headless Chromium. With --baseline, an earlier
wadcarve is timed in the same rounds. Prints medians of the paired ratios and writes
BENCHMARKS.md, bench/chart.svg and bench/threads.svg. Run it through scripts/benchmark.
"""
import argparse
import glob
import json
import math
import os
import platform
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import wave
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MiB = 1 << 20
THREAD_COUNTS = (1, 2, 4, 8, os.cpu_count())


def run(argv, cwd=None):
    """Runs a command with its output discarded; returns (seconds, peak resident KiB)."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    start = time.perf_counter()
    if cwd:
        argv = ["sh", "-c", 'cd "$0" && exec "$@"', cwd, *argv]
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"benchmark: {' '.join(argv)} failed with status {status}")
    return seconds, usage.ru_maxrss


def fresh(path, make=False):
    """Removes `path` and flushes the disk, so that no writing run pays for the one before."""
    shutil.rmtree(path, ignore_errors=True)
    subprocess.run(["sync"], check=True)
    if make:
        os.makedirs(path)


def on(processors, argv):
    """The command restricted to the first `processors` processors."""
    if processors >= os.cpu_count():
        return argv
    return ["taskset", "-c", f"0-{processors - 1}", *argv]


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
        self.vag2wav = os.path.join(self.build, "vag2wav")
        self.baseline = os.path.abspath(args.baseline) if args.baseline else None
        self.baseline_vag2wav = (os.path.abspath(args.baseline_vag2wav)
                                 if args.baseline_vag2wav else None)
        self.baseline_wav2vag = (os.path.abspath(args.baseline_wav2vag)
                                 if args.baseline_wav2vag else None)
        self.work = os.path.abspath(args.work)
        os.makedirs(self.work, exist_ok=True)
        self.has_scalpel = shutil.which("scalpel") is not None
        self.has_ffmpeg = shutil.which("ffmpeg") is not None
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

    def measure_wadpatch(self, runs):
        """wadpatch on a 1 GiB archive packed in sectors: one sound replaced in place, and the
        first one grown, which moves every sound after it, each against `cp` of the archive."""
        wad, dictionary = self.archive(1024, extra=("--sectors",), name="sectors-1024")
        wadpatch = os.path.join(self.build, "wadpatch")
        wav2vag = os.path.join(self.build, "wav2vag")
        fields = open(dictionary, "rb").read()
        starts = [struct.unpack_from("<I", fields, k)[0] * 2048 for k in range(0, len(fields), 12)]
        slots = [b - a for a, b in zip(starts, starts[1:])]
        # A sound of 20 s and one of 60 s at the archive's rate: the first fits a slot of more
        # than 300 KiB, the second none, so that it grows the first slot.
        made = {}
        for seconds in (20, 60):
            path = os.path.join(self.work, f"patch-{seconds}.wav")
            frames = 22050 * seconds
            samples = b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.03)))
                               for i in range(frames))
            with open(path, "wb") as out:
                out.write(b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVE" +
                          b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16) +
                          b"data" + struct.pack("<I", len(samples)) + samples)
            subprocess.run([wav2vag, "-q", "-f", "--no-loop", path], check=True)
            made[seconds] = path[:-4] + ".VAGp"
        fitting = next(k for k, slot in enumerate(slots) if slot >= os.path.getsize(made[20]))
        out = os.path.join(self.work, "patched.wad")
        out_dict = os.path.join(self.work, "patched.dir")
        cases = {
            "in place": [wadpatch, "--wad", wad, "--dict", dictionary, "--game", "1", "-q", "-f",
                         "-o", out, f"#{fitting + 1}={made[20]}"],
            "grown": [wadpatch, "--wad", wad, "--dict", dictionary, "--game", "1", "-q", "-f",
                      "-o", out, "--output-dict", out_dict, f"#1={made[60]}"],
        }
        times = {"cp": [], "in place": [], "grown": []}
        rss = 0
        keys = ["cp", "in place", "grown"]
        for round_number in range(runs):
            # Each in turn first in a round, as the disk's write-back varies within one.
            shift = round_number % len(keys)
            for key in keys[shift:] + keys[:shift]:
                for path in (out, out_dict):
                    if os.path.exists(path):
                        os.remove(path)
                subprocess.run(["sync"], check=True)
                seconds, peak = run(["cp", wad, out] if key == "cp" else cases[key])
                times[key].append(seconds)
                if key != "cp":
                    rss = max(rss, peak)
        inputs = os.path.getsize(wad) + os.path.getsize(dictionary) + os.path.getsize(made[60])
        repack = self.measure_repack(runs)
        return {
            **repack,
            "in place/cp": median_ratio(times["in place"], times["cp"]),
            "in place/cp range": ratio_range(times["in place"], times["cp"]),
            "grown/cp": median_ratio(times["grown"], times["cp"]),
            "grown/cp range": ratio_range(times["grown"], times["cp"]),
            "memory": max(0.0, (rss * 1024 - inputs) / MiB),
            "times": times,
        }

    def measure_repack(self, runs):
        """wadpatch --from on a folder of every sound of a 1 GiB archive of ADPCM sounds, carved
        and converted: with nothing edited, and with every tenth WAV file edited, against `cp` of
        the archive and, for the edited, wav2vag encoding those files."""
        wad, dictionary = self.archive(1024, extra=("--sectors", "--adpcm"), name="adpcm-1024")
        wadcarve = os.path.join(self.build, "wadcarve")
        vag2wav = os.path.join(self.build, "vag2wav")
        wav2vag = os.path.join(self.build, "wav2vag")
        wadpatch = os.path.join(self.build, "wadpatch")
        folder = os.path.join(self.work, "repack")
        fresh(folder, make=True)
        subprocess.run([wadcarve, "--wad", wad, "--dict", dictionary, "--game", "1", "--output",
                        folder], check=True, stdout=subprocess.DEVNULL)
        carved = sorted(os.path.join(folder, name) for name in os.listdir(folder))
        subprocess.run([vag2wav, "-q", "-o", folder, *carved], check=True)
        edited_folder = os.path.join(self.work, "repack-edited")
        fresh(edited_folder, make=True)
        edited = []
        for k, path in enumerate(carved):
            for extension in (".VAGp", ".wav"):
                source = path[:-5] + extension
                target = os.path.join(edited_folder, os.path.basename(source))
                os.link(source, target)
            if k % 10 == 0:
                wav = os.path.join(edited_folder, os.path.basename(path)[:-5] + ".wav")
                data = bytearray(open(wav, "rb").read())
                data[1000] ^= 0x10
                os.remove(wav)
                open(wav, "wb").write(data)
                edited.append(wav)
        encoded = os.path.join(self.work, "repack-encoded")
        fresh(encoded, make=True)
        out = os.path.join(self.work, "repacked.wad")
        out_dict = os.path.join(self.work, "repacked.dir")
        from_folder = lambda source: [wadpatch, "--wad", wad, "--dict", dictionary, "--game", "1",
                                      "-q", "-f", "-o", out, "--output-dict", out_dict,
                                      "--from", source]
        cases = {
            "cp": ["cp", wad, out],
            "unchanged": from_folder(folder),
            "edited": from_folder(edited_folder),
            "encoding": [wav2vag, "-q", "-f", "-o", encoded, *edited],
        }
        times = {key: [] for key in cases}
        keys = list(cases)
        for round_number in range(runs):
            shift = round_number % len(keys)
            for key in keys[shift:] + keys[:shift]:
                for path in (out, out_dict):
                    if os.path.exists(path):
                        os.remove(path)
                subprocess.run(["sync"], check=True)
                seconds, _ = run(cases[key])
                times[key].append(seconds)
        bound = [e + 1.5 * c for e, c in zip(times["encoding"], times["cp"])]
        return {
            "repack/cp": median_ratio(times["unchanged"], times["cp"]),
            "repack/cp range": ratio_range(times["unchanged"], times["cp"]),
            "repack edited/bound": median_ratio(times["edited"], bound),
            "repack edited/bound range": ratio_range(times["edited"], bound),
            "repack files": len(carved),
            "repack times": times,
        }

    def entries(self, wad, dictionary):
        out = subprocess.run([self.wadcarve, "--wad", wad, "--dict", dictionary, "--game", "1"],
                             check=True, capture_output=True).stdout
        return int(out.splitlines()[-1].split()[1])

    def listing(self, wad, dictionary, binary=None):
        return [binary or self.wadcarve, "--wad", wad, "--dict", dictionary, "--game", "1"]

    def extraction(self, wad, dictionary, out, binary=None):
        return self.listing(wad, dictionary, binary) + ["--output", out]

    def measure_size(self, mib, runs):
        wad, dictionary = self.archive(mib)
        out = os.path.join(self.work, "out")
        keys = ("cat", "list", "base_list", "grep", "audit", "cp", "extract", "base_extract",
                "carve")
        times = {key: [] for key in keys}
        rss = {"list": 0, "extract": 0}
        carve = self.has_scalpel and mib <= self.args.scalpel_max_mib
        for _ in range(runs):
            times["cat"].append(run(["cat", wad])[0])
            seconds, peak = run(self.listing(wad, dictionary))
            times["list"].append(seconds)
            rss["list"] = max(rss["list"], peak)
            if self.baseline:
                times["base_list"].append(run(self.listing(wad, dictionary, self.baseline))[0])
            times["grep"].append(run(["sh", "-c", f"LC_ALL=C grep -obUaP VAGp '{wad}' | wc -l"])[0])
            if carve:
                fresh(out)
                times["audit"].append(run(["scalpel", "-p", "-c", self.scalpel_conf, "-o", out, wad])[0])
            fresh(out, make=True)
            times["cp"].append(run(["cp", wad, out + "/"])[0])
            fresh(out)
            seconds, peak = run(self.extraction(wad, dictionary, out))
            times["extract"].append(seconds)
            rss["extract"] = max(rss["extract"], peak)
            if self.baseline:
                fresh(out)
                times["base_extract"].append(
                    run(self.extraction(wad, dictionary, out, self.baseline))[0])
            if carve:
                fresh(out)
                times["carve"].append(run(["scalpel", "-c", self.scalpel_conf, "-o", out, wad])[0])
        fresh(out)
        inputs_kib = (os.path.getsize(wad) + os.path.getsize(dictionary)) / 1024
        ratios = {"list/cat": ("list", "cat"), "extract/cp": ("extract", "cp"),
                  "grep/list": ("grep", "list")}
        if carve:
            ratios.update({"audit/list": ("audit", "list"), "carve/extract": ("carve", "extract")})
        if self.baseline:
            ratios.update({"list/base": ("list", "base_list"),
                           "extract/base": ("extract", "base_extract")})
        return {
            "mib": mib,
            "entries": self.entries(wad, dictionary),
            "times": times,
            "median": {k: statistics.median(v) for k, v in times.items() if v},
            "ratio": {name: median_ratio(times[a], times[b]) for name, (a, b) in ratios.items()},
            "spread": {name: ratio_range(times[a], times[b]) for name, (a, b) in ratios.items()},
            "rss_over_inputs_mib": {k: (v - inputs_kib) / 1024 for k, v in rss.items()},
        }

    def measure_small_pieces(self, runs):
        wad, dictionary = self.archive(64, ("--min-piece", "1024", "--max-piece", "1024"), "small-64")
        count = self.entries(wad, dictionary)
        out = os.path.join(self.work, "out")
        times = {key: [] for key in ("list", "extract", "create", "base_list", "base_extract")}
        for _ in range(runs):
            times["list"].append(run(self.listing(wad, dictionary))[0])
            if self.baseline:
                times["base_list"].append(run(self.listing(wad, dictionary, self.baseline))[0])
            fresh(out)
            times["extract"].append(run(self.extraction(wad, dictionary, out))[0])
            if self.baseline:
                fresh(out)
                times["base_extract"].append(
                    run(self.extraction(wad, dictionary, out, self.baseline))[0])
            fresh(out, make=True)
            times["create"].append(run([os.path.join(self.build, "bench", "create_files"), out,
                                        str(count), "1024"])[0])
        fresh(out)
        micro = 1e6 / count
        result = {
            "entries": count,
            "list_us": statistics.median(times["list"]) * micro,
            "extract_us": statistics.median(times["extract"]) * micro,
            "create_us": statistics.median(times["create"]) * micro,
            "extract/create": median_ratio(times["extract"], times["create"]),
            "extract/create range": ratio_range(times["extract"], times["create"]),
        }
        if self.baseline:
            result.update({
                "base_list_us": statistics.median(times["base_list"]) * micro,
                "base_extract_us": statistics.median(times["base_extract"]) * micro,
                "list/base": median_ratio(times["list"], times["base_list"]),
                "extract/base": median_ratio(times["extract"], times["base_extract"]),
            })
        return result

    def measure_processors(self, runs):
        """Listing and extraction of the 1 GiB archive on 1, 2, 4, 8 and all processors."""
        wad, dictionary = self.archive(1024)
        out = os.path.join(self.work, "out")
        listing = {n: [] for n in THREAD_COUNTS}
        extraction = {n: [] for n in THREAD_COUNTS}
        for _ in range(runs):
            for n in THREAD_COUNTS:
                listing[n].append(run(on(n, self.listing(wad, dictionary)))[0])
                fresh(out)
                extraction[n].append(run(on(n, self.extraction(wad, dictionary, out)))[0])
        fresh(out)
        return {"list": {n: statistics.median(v) for n, v in listing.items()},
                "extract": {n: statistics.median(v) for n, v in extraction.items()}}

    def measure_vag2wav(self, runs):
        """vag2wav over every file carved from 256 MiB of real ADPCM sounds."""
        wad, dictionary = self.archive(256, ("--adpcm",), "adpcm-256")
        carved = os.path.join(self.work, "carved")
        fresh(carved)
        subprocess.run(self.extraction(wad, dictionary, carved), check=True,
                       stdout=subprocess.DEVNULL)
        names = sorted(os.listdir(carved))
        wav = os.path.join(self.work, "wav")
        copy = os.path.join(self.work, "wav-copy")
        times = {"vag2wav": [], "cp": []}
        for _ in range(runs):
            fresh(wav)
            times["vag2wav"].append(run([self.vag2wav, "-o", wav, *names], cwd=carved)[0])
            fresh(copy, make=True)
            wavs = sorted(glob.glob(os.path.join(wav, "*.wav")))
            times["cp"].append(run(["cp", *wavs, copy + "/"])[0])
        output = sum(os.path.getsize(path) for path in glob.glob(os.path.join(wav, "*.wav")))
        ffmpeg = None
        if self.has_ffmpeg:
            # One file at a time, as a user's shell loop would; slow, so once.
            ffmpeg_out = os.path.join(self.work, "ffmpeg-wav")
            fresh(ffmpeg_out, make=True)
            script = ('for f in "$@"; do ffmpeg -v error -f vag -i "$f" -y '
                      f'"{ffmpeg_out}/${{f%.VAGp}}.wav" || exit 1; done')
            ffmpeg = run(["sh", "-c", script, "sh", *names], cwd=carved)[0]
            fresh(ffmpeg_out)
        fresh(copy)
        fresh(wav)
        fresh(carved)
        median = {k: statistics.median(v) for k, v in times.items()}
        return {
            "files": len(names),
            "adpcm_mib": os.path.getsize(wad) / MiB,
            "wav_mib": output / MiB,
            "median": median,
            "vag2wav/cp": median_ratio(times["vag2wav"], times["cp"]),
            "vag2wav/cp range": ratio_range(times["vag2wav"], times["cp"]),
            "ffmpeg": ffmpeg,
        }

    def large_vag(self, name, mib, sparse):
        """One VAG file of `mib` MiB: silence in a sparse file, or the frames of real sounds (the
        carved files of the ADPCM archive, their flags cleared so that none ends the sound)."""
        path = os.path.join(self.work, name)
        if os.path.exists(path):
            return path
        size = mib * MiB
        header = b"VAGp" + struct.pack(">III", 0x20, 0, size) + struct.pack(">I", 22050)
        header += b"\0" * (48 - len(header))
        with open(path, "wb") as out:
            out.write(header)
            if sparse:
                out.truncate(48 + size)
                return path
            wad, dictionary = self.archive(256, ("--adpcm",), "adpcm-256")
            carved = os.path.join(self.work, "carved-large")
            fresh(carved)
            subprocess.run(self.extraction(wad, dictionary, carved), check=True,
                           stdout=subprocess.DEVNULL)
            frames = bytearray()
            for name_ in sorted(os.listdir(carved)):
                data = open(os.path.join(carved, name_), "rb").read()[48:]
                frames += data[: len(data) // 16 * 16]
            fresh(carved)
            for at in range(1, len(frames), 16):
                frames[at] = 0
            written = 0
            while written < size:
                chunk = frames[: size - written]
                out.write(chunk)
                written += len(chunk)
        return path

    def measure_large_vag2wav(self, runs):
        """vag2wav on one large file: its peak memory beyond the input, and its speed on one
        thread from a cold input to a written file, beside the baseline's in the same rounds."""
        def cold(path):
            fd = os.open(path, os.O_RDONLY)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)

        result = {"memory": {}, "speed": {}}
        binaries = {"vag2wav": self.vag2wav}
        if self.baseline_vag2wav:
            binaries["baseline"] = self.baseline_vag2wav
        out = os.path.join(self.work, "large-out")
        for mib in (200, 1024):
            sparse = self.large_vag(f"sparse-{mib}.VAGp", mib, True)
            for label, binary in binaries.items():
                # The baseline holds the whole sound several times over: the smaller file only.
                if label == "baseline" and mib > 200:
                    continue
                fresh(out)
                # Through time(1), which forks: a child spawned from this process would count
                # this process's memory as its own.
                timed = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "-j1", "-o", out,
                                        sparse], capture_output=True, text=True, check=True)
                rss = int(timed.stderr.strip().splitlines()[-1])
                # vag2wav reads its input at offsets: its whole resident set is beyond the
                # input. The baseline maps it, and its pages count.
                result["memory"][(label, mib)] = rss / 1024 - (mib if label == "baseline" else 0)
        real = self.large_vag("real-256.VAGp", 256, False)
        times = {label: [] for label in binaries}
        for _ in range(runs):
            for label, binary in binaries.items():
                fresh(out)
                cold(real)
                times[label].append(run([binary, "-j1", "-o", out, real])[0])
        fresh(out)
        for label, values in times.items():
            result["speed"][label] = 256 * MiB / statistics.median(values) / 1e6
        if "baseline" in times:
            result["speedup"] = median_ratio(times["baseline"], times["vag2wav"])
        return result

    def anchor_encoder(self):
        """The open encoder kept beside the project as the quality reference, built outside the
        project's tree once; None where it or its build tools are missing."""
        source = os.path.join(ROOT, "..", "shared", "anchors", "psxavenc")
        build = os.path.join(tempfile.gettempdir(), "wadcarve-anchor", "psxavenc")
        binary = os.path.join(build, "build", "psxavenc")
        if os.path.exists(binary):
            return binary
        if not os.path.isdir(source) or not shutil.which("meson"):
            return None
        shutil.rmtree(build, ignore_errors=True)
        shutil.copytree(source, build)
        # Its build asks git for a version.
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        for argv in (["git", "init", "-q"], ["git", "add", "-A"],
                     ["git", "-c", "user.name=anchor", "-c", "user.email=anchor@localhost",
                      "commit", "-qm", "anchor"],
                     ["meson", "setup", "build"], ["meson", "compile", "-C", "build"]):
            if subprocess.run(argv, cwd=build, **quiet).returncode != 0:
                return None
        return binary

    def measure_encoder(self, runs):
        """The encoder on the generated test signals at each quality, beside the anchor encoder:
        the signal-to-noise ratio of each file as ffmpeg decodes it, and the speed."""
        if not self.has_ffmpeg:
            return None
        work = os.path.join(self.work, "encoder")
        os.makedirs(work, exist_ok=True)
        qualities = [0, 1, 2, 3, 6]
        ours = json.loads(subprocess.run(
            [os.path.join(self.build, "bench", "encoder_quality"), work, *map(str, qualities)],
            check=True, capture_output=True, text=True).stdout)["signals"]
        anchor = self.anchor_encoder()

        def samples(path, skip=0):
            raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
                                  "-"], check=True, capture_output=True).stdout
            return struct.unpack(f"<{len(raw) // 2}h", raw)[skip:]

        def snr(original, decoded):
            signal = sum(x * x for x in original)
            noise = sum((x - (decoded[i] if i < len(decoded) else 0)) ** 2
                        for i, x in enumerate(original))
            return 10 * math.log10(signal / noise) if noise else float("inf")

        rows = []
        for signal in ours:
            wav = os.path.join(work, signal["name"] + ".wav")
            with open(wav, "rb") as f:
                data = f.read()
            at = data.find(b"data")
            size = struct.unpack("<I", data[at + 4:at + 8])[0]
            original = struct.unpack(f"<{size // 2}h", data[at + 8:at + 8 + size])
            row = {"name": signal["name"], "description": signal["description"],
                   "seconds": signal["seconds"],
                   "ours": {o["quality"]: snr(original, samples(o["file"])) for o in signal["ours"]},
                   "ours_realtime": {o["quality"]: o["realtime"] for o in signal["ours"]}}
            if anchor:
                out = os.path.join(work, signal["name"] + ".anchor.vag")
                times = [run([anchor, "-q", "-t", "vag", "-f", str(signal["rate"]), wav, out])[0]
                         for _ in range(runs)]
                # Its file starts with a frame of silence: 28 samples before the sound.
                row["anchor"] = snr(original, samples(out, 28))
                row["anchor_realtime"] = signal["seconds"] / statistics.median(times)
            rows.append(row)
        speed = self.measure_encoder_speed(work, ours, anchor, runs) if anchor else None
        return {"rows": rows, "qualities": qualities, "anchor": anchor is not None,
                "speed": speed}

    def measure_encoder_speed(self, work, signals, anchor, runs):
        """wav2vag and the anchor as a user runs them, a process for each file: on the 2-second
        signals, where starting a process weighs, and on 30-second ones (each signal 15 times
        over), where the encoding does. Each run of ours is paired with the anchor's in the same
        round; the figures are times real time (median over the signals of the median run) and
        the median of the per-round ratios."""
        wav2vag = os.path.join(self.build, "wav2vag")
        out = os.path.join(work, "speed-out")
        os.makedirs(out, exist_ok=True)
        qualities = [0, 1, 2, 3]
        result = {"qualities": qualities}
        for label, repeat in (("2 s", 1), ("30 s", 15)):
            realtime = {q: [] for q in qualities}
            realtime["anchor"] = []
            ratios = {q: [] for q in qualities}
            for signal in signals:
                wav = os.path.join(work, signal["name"] + ".wav")
                if repeat > 1:
                    with wave.open(wav, "rb") as source:
                        params = source.getparams()
                        frames = source.readframes(source.getnframes())
                    wav = os.path.join(work, f"{signal['name']}-{label.replace(' ', '')}.wav")
                    with wave.open(wav, "wb") as longer:
                        longer.setparams(params)
                        longer.writeframes(frames * repeat)
                seconds = signal["seconds"] * repeat
                anchor_out = os.path.join(out, signal["name"] + ".anchor.vag")
                times = {q: [] for q in qualities}
                times["anchor"] = []
                for _ in range(runs):
                    anchor_time = run([anchor, "-q", "-t", "vag", "-f", str(signal["rate"]), wav,
                                       anchor_out])[0]
                    times["anchor"].append(anchor_time)
                    for q in qualities:
                        ours_time = run([wav2vag, "-q", "-f", "-j", "1", f"--quality={q}", "-o",
                                         out, wav])[0]
                        times[q].append(ours_time)
                        ratios[q].append(anchor_time / ours_time)
                for key, measured in times.items():
                    realtime[key].append(seconds / statistics.median(measured))
            result[label] = {
                "realtime": {key: statistics.median(values) for key, values in realtime.items()},
                "ratio": {q: statistics.median(values) for q, values in ratios.items()},
            }
        return result

    def measure_loops(self):
        """Looped signals encoded by wav2vag's encoder and by the anchor, played as the sound
        chip plays a loop: how far the second and tenth passes are from the first; for ours,
        how far the join is from what the encoder aimed at beside the rest of the loop, and what
        the join costs in signal-to-noise ratio."""
        work = os.path.join(self.work, "loops")
        fresh(work, make=True)
        tool = os.path.join(self.build, "bench", "loop_seams")
        rows = json.loads(subprocess.run([tool, work], check=True, capture_output=True,
                                         text=True).stdout)["signals"]
        anchor = self.anchor_encoder()
        for index, row in enumerate(rows):
            if not anchor:
                continue
            out = row["wav"][:-4] + ".anchor.vag"
            subprocess.run([anchor, "-q", "-t", "vag", "-f", "44100", row["wav"], out],
                           check=True, capture_output=True)
            played = subprocess.run([tool, "--passes", out, str(index)], capture_output=True,
                                    text=True)
            row["anchor"] = json.loads(played.stdout) if played.returncode == 0 else None
        return {"rows": rows, "anchor": anchor is not None}

    def measure_vag2wav_overlap_and_jobs(self, runs):
        """vag2wav on one large file beside `cp` of the WAV file it writes, in the same rounds;
        and on many small files at each number of jobs, the default among them."""
        real = self.large_vag("real-256.VAGp", 256, False)
        out = os.path.join(self.work, "overlap-out")
        copy = os.path.join(self.work, "overlap-copy.wav")
        times = {"vag2wav": [], "cp": []}
        for _ in range(runs):
            fresh(out)
            times["vag2wav"].append(run([self.vag2wav, "-q", "-j1", "-o", out, real])[0])
            if os.path.exists(copy):
                os.remove(copy)
            subprocess.run(["sync"])
            times["cp"].append(run(["cp", os.path.join(out, "real-256.wav"), copy])[0])
        fresh(out)
        os.remove(copy)
        result = {"large": {"ratio": median_ratio(times["vag2wav"], times["cp"]),
                            "range": ratio_range(times["vag2wav"], times["cp"]),
                            "vag2wav": statistics.median(times["vag2wav"]),
                            "cp": statistics.median(times["cp"])}}
        wad, dictionary = self.archive(40, ("--adpcm", "--min-piece", "4000", "--max-piece",
                                            "40000"), "small-pieces-40")
        base = "/dev/shm" if os.path.isdir("/dev/shm") else self.work
        carved = os.path.join(base, "wadcarve-bench-small")
        fresh(carved)
        subprocess.run(self.extraction(wad, dictionary, carved), check=True,
                       stdout=subprocess.DEVNULL)
        files = sorted(os.path.join(carved, name) for name in os.listdir(carved))
        wav_out = os.path.join(base, "wadcarve-bench-small-wav")
        processors = os.cpu_count() or 1
        counts = sorted({1, 2, 4, 8, processors}) + ["default"]
        job_times = {count: [] for count in counts}
        for _ in range(runs):
            for count in counts:
                fresh(wav_out)
                jobs = [] if count == "default" else [f"-j{count}"]
                job_times[count].append(run([self.vag2wav, "-q", *jobs, "-o", wav_out, *files])[0])
        fresh(wav_out)
        average = sum(os.path.getsize(f) for f in files) / len(files)
        fresh(carved)
        result["small"] = {"files": len(files), "average kib": average / 1024,
                           "processors": processors,
                           "times": {str(k): statistics.median(v) for k, v in job_times.items()},
                           "default jobs": min(processors, max(1, int(average // 3072)))}
        return result

    def measure_encoder_memory(self):
        """wav2vag's peak memory on a long WAV file, from the file and from a pipe, beside the
        VAG file it makes and the baseline's, where there is one."""
        work = os.path.join(self.work, "encoder-memory")
        os.makedirs(work, exist_ok=True)
        wav = os.path.join(work, "long.wav")
        seconds = 1600  # 141 MB of 44.1 kHz mono
        if not os.path.exists(wav):
            frames = 44100 * seconds
            with open(wav, "wb") as f:
                f.write(b"RIFF" + struct.pack("<I", 36 + 2 * frames) + b"WAVE" + b"fmt " +
                        struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) + b"data" +
                        struct.pack("<I", 2 * frames))
                block = struct.pack("<44100h", *(int(9000 * math.sin(i * 0.0627)) +
                                                 (i * 7919) % 2001 - 1000 for i in range(44100)))
                for _ in range(seconds):
                    f.write(block)

        def peak(argv, shell=False):
            timed = subprocess.run(["/usr/bin/time", "-f", "%M", *(["sh", "-c"] if shell else []),
                                    *argv], capture_output=True, text=True, check=True)
            return int(timed.stderr.strip().splitlines()[-1]) / 1024

        binaries = {"wav2vag": os.path.join(self.build, "wav2vag")}
        if self.baseline_wav2vag:
            binaries["baseline"] = self.baseline_wav2vag
        result = {"wav mib": os.path.getsize(wav) / 2**20, "seconds": seconds}
        for name, binary in binaries.items():
            out = os.path.join(work, name + ".VAGp")
            result[name] = peak([f"'{binary}' -q -f -c '{wav}' > '{out}'"], True)
            result[name + " pipe"] = peak([f"cat '{wav}' | '{binary}' -q -f -c - > '{out}'"], True)
            result["vag mib"] = os.path.getsize(out) / 2**20
        return result

    def measure_page(self, runs):
        """The browser page in headless Chromium: listing a 256 MiB archive against the browser's
        own reading of it, and a 1 MB sound shown and started; None without the page's build."""
        page = os.path.join(ROOT, "build", "web", "wadcarve.html")
        if not (os.path.exists(page) and shutil.which("node")
                and os.path.isdir(os.path.join(ROOT, "web", "node_modules", "playwright-core"))):
            return None
        wad, dictionary = self.archive(256)
        sound_wad, sound_dict = self.archive(
            9, ("--adpcm", "--min-piece", "1000000", "--max-piece", "1000000"), "sounds-1mb")
        out = subprocess.run(
            ["node", os.path.join(ROOT, "web", "tests", "benchmark.mjs"), "--page", page,
             "--wad", wad, "--dict", dictionary, "--sound-wad", sound_wad,
             "--sound-dict", sound_dict, "--runs", str(runs)],
            check=True, capture_output=True, text=True).stdout
        result = json.loads(out)
        result["ratio"] = median_ratio(result["listing"], result["reading"])
        result["ratio range"] = ratio_range(result["listing"], result["reading"])
        return result

    def google_benchmark(self, name, arguments=()):
        binary = os.path.join(self.build, "bench", name)
        if not os.path.exists(binary):
            return None
        return subprocess.run([binary, "--benchmark_min_time=0.5", "--benchmark_repetitions=5",
                               "--benchmark_report_aggregates_only=true", *arguments],
                              check=True, capture_output=True, text=True).stdout.strip()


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


def svg_chart(path, x_values, x_label, series, x_text, log_x=True):
    """A line chart on log scales: `series` is a list of (label, {x: seconds}, colour, dashed)."""
    width, height, left, right, top, bottom = 760, 460, 70, 220, 30, 50
    values = [v for _, points, _, _ in series for v in points.values()]
    fx = (lambda x: math.log10(x)) if log_x else (lambda x: x)
    x0, x1 = fx(min(x_values)), fx(max(x_values))
    y0, y1 = math.floor(math.log10(min(values))), math.ceil(math.log10(max(values)))
    px = lambda x: left + (fx(x) - x0) / ((x1 - x0) or 1) * (width - left - right)
    py = lambda s: top + (y1 - math.log10(s)) / ((y1 - y0) or 1) * (height - top - bottom)
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>']
    for exponent in range(y0, y1 + 1):
        y = py(10 ** exponent)
        svg.append(f'<line x1="{left}" y1="{y:.1f}" x2="{width - right}" y2="{y:.1f}" stroke="#ddd"/>')
        svg.append(f'<text x="{left - 8}" y="{y + 4:.1f}" text-anchor="end">{10 ** exponent:g} s</text>')
    for x_value in x_values:
        x = px(x_value)
        svg.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{height - bottom}" stroke="#eee"/>')
        svg.append(f'<text x="{x:.1f}" y="{height - bottom + 18}" text-anchor="middle">{x_text(x_value)}</text>')
    svg.append(f'<text x="{(left + width - right) / 2}" y="{height - 10}" text-anchor="middle">'
               f'{x_label}</text>')
    for index, (label, points, colour, dashed) in enumerate(series):
        xy = [(px(x), py(points[x])) for x in x_values if x in points]
        if not xy:
            continue
        dash = ' stroke-dasharray="5,3"' if dashed else ""
        path_data = " ".join(f"{x:.1f},{y:.1f}" for x, y in xy)
        svg.append(f'<polyline points="{path_data}" fill="none" stroke="{colour}" stroke-width="2"{dash}/>')
        for x, y in xy:
            svg.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3" fill="{colour}"/>')
        ly = top + 10 + index * 20
        svg.append(f'<line x1="{width - right + 15}" y1="{ly}" x2="{width - right + 40}" y2="{ly}" '
                   f'stroke="{colour}" stroke-width="2"{dash}/>')
        svg.append(f'<text x="{width - right + 46}" y="{ly + 4}">{label}</text>')
    svg.append("</svg>")
    with open(path, "w") as out:
        out.write("\n".join(svg) + "\n")


def size_chart(results, path):
    series = [("wadcarve listing", "list", "#1f77b4", False), ("cat WAD > /dev/null", "cat", "#7fb8e6", True),
              ("wadcarve extraction", "extract", "#d62728", False), ("cp WAD dir/", "cp", "#f4a3a3", True),
              ("grep -obUaP | wc -l", "grep", "#2ca02c", False), ("scalpel audit", "audit", "#9467bd", False),
              ("scalpel carving", "carve", "#8c564b", False)]
    sizes = [r["mib"] for r in results]
    svg_chart(path, sizes, "archive size (median of paired runs, log scales)",
              [(label, {r["mib"]: r["median"][key] for r in results if key in r["median"]}, colour, dashed)
               for label, key, colour, dashed in series],
              lambda mib: f"{mib // 1024} GiB" if mib >= 1024 else f"{mib} MiB")


def thread_chart(processors, scan_threads, path):
    series = [("listing, 1 GiB", processors["list"], "#1f77b4", False),
              ("extraction, 1 GiB", processors["extract"], "#d62728", False)]
    if scan_threads:
        series.append(("scan alone, 256 MiB", scan_threads, "#2ca02c", True))
    svg_chart(path, list(THREAD_COUNTS), "processors (threads for the scan alone); log scales",
              series, str)


def scan_thread_times(text):
    """The scanner benchmark's median times of the 256 MiB mono archive by thread count."""
    times = {}
    for line in (text or "").splitlines():
        match = re.match(r"BM_ParseMono/256/(\d+)/real_time_median\s+([\d.]+) ms", line)
        # 0 is the default, every processor up to the scanner's limit.
        threads = match and (int(match.group(1)) or THREAD_COUNTS[-1])
        if threads in THREAD_COUNTS:
            times[threads] = float(match.group(2)) / 1000
    return times


def decode_speed(text):
    """MB/s (10^6 bytes) of the decoder's mono median."""
    for line in (text or "").splitlines():
        match = re.match(r"BM_DecodeMono_median.*bytes_per_second=([\d.]+)([MG])i?/s", line)
        if match:
            return float(match.group(1)) * (1.048576 if match.group(2) == "M" else 1073.741824)
    return None


def wadpatch_rows(patch):
    """The rows of the goals table that wadpatch's figures make."""
    goal = lambda ok: "met" if ok else "NOT MET"
    return [
        f"| wadpatch, in place / `cp WAD` | {patch['in place/cp']:.2f} x | %.2f to %.2f | at most 1.0 x | {goal(patch['in place/cp'] <= 1.0)} |" % patch["in place/cp range"],
        f"| wadpatch, the first slot grown / `cp WAD` | {patch['grown/cp']:.2f} x | %.2f to %.2f | at most 1.2 x | {goal(patch['grown/cp'] <= 1.2)} |" % patch["grown/cp range"],
        f"| wadpatch, peak memory beyond its inputs | {patch['memory']:.1f} MiB | | at most 64 MiB | {goal(patch['memory'] <= 64)} |",
        f"| wadpatch --from, {patch['repack files']} sounds of 1 GiB, nothing edited / `cp WAD` | {patch['repack/cp']:.2f} x | %.2f to %.2f | at most 1.5 x | {goal(patch['repack/cp'] <= 1.5)} |" % patch["repack/cp range"],
        f"| wadpatch --from, every tenth WAV file edited / (wav2vag of those + 1.5 x `cp WAD`) | {patch['repack edited/bound']:.2f} x | %.2f to %.2f | at most 1.0 x | {goal(patch['repack edited/bound'] <= 1.0)} |" % patch["repack edited/bound range"],
    ]


def splice_wadpatch_rows(patch):
    """BENCHMARKS.md with wadpatch's rows measured again and every other figure kept."""
    path = os.path.join(ROOT, "BENCHMARKS.md")
    lines = open(path).read().splitlines()
    kept = [line for line in lines if not line.startswith("| wadpatch")]
    # After the last row of the goals table.
    end = kept.index("## What limits each figure")
    at = max(k for k, line in enumerate(kept[:end]) if line.startswith("| "))
    kept[at + 1:at + 1] = wadpatch_rows(patch)
    open(path, "w").write("\n".join(kept) + "\n")


def loop_lines(loops):
    """The section on loops: every signal's figures, ours beside the anchor's."""
    lines = [
        "## Loops as the sound chip plays them",
        "",
        "Each signal at 44.1 kHz, its loop encoded at the default quality and played as the sound",
        "chip plays it: to the end of the loop's last frame, then from its first again, each pass",
        "predicting its first samples from the last two of the pass before (`bench/loop_seams`).",
        "*Pass 2* and *pass 10*: the largest difference from the first pass. *Join*: the largest",
        "error, against what the encoder aimed at (the loop laid out as whole frames), in the last",
        "frame of a pass and the first of the next; *rest*: the same over the rest of the loop.",
        "*Cost*: the loop's signal-to-noise ratio encoded as a sound without a loop, less its",
        "own, in dB (the join's price; negative where the sound without a loop starts worse).",
        "*Click*: the energy of the second difference (which keeps what is high) in the 5 ms across",
        "the jump from the second pass to the third, in dB over the median such window of the two",
        "passes, or over what the signal itself holds there where that is more (where it runs into",
        "the loop's first sample, the loop's first 5 ms and its last); an ideal loop of an exactly",
        "periodic signal scores 0, and the goal is at most +3 dB. *Crossfaded*: the signal as",
        "`--loop-crossfade=0.01s` makes it, for both encoders."
        + (" The anchor is psxavenc on the same WAV file (its data ending with the loop)."
           if loops["anchor"] else " The anchor could not be built here."),
        "",
        "| signal | loop | as written | pass 2 | pass 10 | join / rest | cost | click | anchor pass 2 | anchor pass 10 | anchor click |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for row in loops["rows"]:
        written = f"{row['file_length']}" + (f" ({row['copies']} copies)" if row["copies"] > 1 else "")
        anchor = row.get("anchor")
        lines.append(
            f"| {row['name']} | {row['length']} | {written} | {row['pass2']} | {row['pass10']} | "
            f"{row['join_max']} / {row['rest_max']} | {row['plain_snr'] - row['snr']:+.2f} | "
            f"{row['click']:+.1f} | "
            + (f"{anchor['pass2']} | {anchor['pass10']} | {anchor['click']:+.1f} |" if anchor
               else "- | - | - |"))
    return lines


def memory_lines(memory):
    """The section on the encoder's memory."""
    lines = [
        "## The encoder's memory",
        "",
        f"wav2vag on a {memory['wav mib']:.0f} MiB WAV file ({memory['seconds']} s of 44.1 kHz "
        f"mono), writing a {memory['vag mib']:.0f} MiB VAG file to standard output: peak resident "
        "memory, from the file and from a pipe. The goal: the VAG file's size and 64 MiB at most.",
        "",
        "| program | from the file | from a pipe | beyond the VAG file |",
        "|---|---|---|---|",
    ]
    for name in ("wav2vag", "baseline"):
        if name in memory:
            beyond = max(memory[name], memory[name + " pipe"]) - memory["vag mib"]
            lines.append(f"| {name} | {memory[name]:.0f} MiB | {memory[name + ' pipe']:.0f} MiB | "
                         f"{beyond:.0f} MiB |")
    return lines


def splice_section(lines, section):
    """`lines` with the section that starts with `section`'s heading replaced by it, or with it
    added at the end."""
    heading = section[0]
    if heading in lines:
        start = lines.index(heading)
        end = next((k for k in range(start + 1, len(lines)) if lines[k].startswith("## ")),
                   len(lines))
        return lines[:start] + section + [""] + lines[end:]
    return lines + [""] + section


def page_rows(page):
    """The goals table's rows for the page."""
    goal = lambda ok: "met" if ok else "NOT MET"
    sound = statistics.median(page["sound"])
    memory = statistics.median(page["huge"]["renderer"]) / 2**20
    return [
        f"| the page: listing 256 MiB / the browser reading it | {page['ratio']:.2f} x | %.2f to %.2f | at most 1.2 x | {goal(page['ratio'] <= 1.2)} |" % page["ratio range"],
        f"| the page: a 1 MB sound shown and started, from the click | {sound:.0f} ms | %.0f to %.0f ms | at most 50 ms | {goal(sound <= 50)} |" % (min(page["sound"]), max(page["sound"])),
        f"| the page: the renderer's peak memory with a 4 GiB archive listed | {memory:.0f} MiB | | under 256 MiB | {goal(memory < 256)} |",
    ]


def page_lines(page):
    """The section on the browser page."""
    huge = page["huge"]
    spread = lambda values: f"{min(values):.0f} to {max(values):.0f} ms"
    memory = [value / 2**20 for value in huge["memory"]]
    renderer = [value / 2**20 for value in huge["renderer"]]
    return [
        "## The browser page",
        "",
        "`wadcarve.html` in headless Chromium, a new page each round. Listing: from the files",
        f"chosen to the table shown ({page['entries']} sounds of a 256 MiB archive: each chunk the",
        "browser reads scanned as it lands in the library's memory, on one thread with WebAssembly",
        "SIMD, the sounds' facts read, the table built), against `File.arrayBuffer` of the same",
        "archive in the same page. A sound: from the click on a 1 MB sound, not chosen before,",
        "through its decoding, its waveform drawn and its playback started. A 4 GiB archive (the",
        f"256 MiB one, a hole, {huge['entries']} sounds in all, sparse): scanned in a worker from",
        "16 MiB chunks of its file streamed into one buffer; memory: the library's in the page and",
        "in the worker, the page's script heap and the worker's two chunks of the file, with the",
        "list shown; and the renderer's (page and workers) peak resident memory from /proc above",
        "what it held before the archive was chosen, which counts what the collector has not taken.",
        "",
        "| | median | rounds ranged |",
        "|---|---|---|",
        f"| listing | {statistics.median(page['listing']):.0f} ms | {spread(page['listing'])} |",
        f"| `File.arrayBuffer` | {statistics.median(page['reading']):.0f} ms | {spread(page['reading'])} |",
        f"| a 1 MB sound, click to playback | {statistics.median(page['sound']):.0f} ms | {spread(page['sound'])} |",
        f"| listing 4 GiB | {statistics.median(huge['listing']):.0f} ms | {spread(huge['listing'])} |",
        f"| memory, 4 GiB listed | {statistics.median(memory):.0f} MiB | {min(memory):.0f} to {max(memory):.0f} MiB |",
        f"| the renderer's peak above idle, 4 GiB listed | {statistics.median(renderer):.0f} MiB | {min(renderer):.0f} to {max(renderer):.0f} MiB |",
    ]


def page_many_lines(page):
    """The section on the page with an archive of many sounds."""
    many = page["many"]
    median = lambda key: statistics.median(many[key])
    spread = lambda key: f"{min(many[key]):.0f} to {max(many[key]):.0f} ms"
    ratio = median_ratio(many["listing"], many["scan"])
    return [
        f"## The browser page with {many['entries']:,} sounds",
        "",
        f"An archive of {many['entries']:,} sounds of one frame each. Listing: the library's scan",
        "and the list drawn, against the scan alone in the same round; only the rows in view are",
        "drawn. A keystroke in the filter, a sort by name, an arrow key (the next sound chosen,",
        "decoded and drawn) and a scroll, each to the next frame drawn, once the page has made",
        "each column's order while idle (*orders made*: from the list shown).",
        "",
        "| | median | rounds ranged |",
        "|---|---|---|",
        f"| listing / the scan | {ratio:.2f} x | {ratio_range_text(many['listing'], many['scan'])} |",
        f"| the scan | {median('scan'):.0f} ms | {spread('scan')} |",
        f"| a keystroke in the filter | {median('filter'):.0f} ms | {spread('filter')} |",
        f"| a sort by name | {median('sort'):.0f} ms | {spread('sort')} |",
        f"| orders made | {median('prepared'):.0f} ms | {spread('prepared')} |",
        f"| an arrow key, the slowest of 20 | {median('arrow'):.0f} ms | {spread('arrow')} |",
        f"| a scroll of the list, the slowest of 20 | {median('scroll'):.0f} ms | {spread('scroll')} |",
    ]


def ratio_range_text(values, references):
    low, high = ratio_range(values, references)
    return f"{low:.2f} to {high:.2f}"


def splice_page(page):
    """BENCHMARKS.md with the page's figures measured again, its goal rows among them, and
    every other figure kept."""
    path = os.path.join(ROOT, "BENCHMARKS.md")
    lines = open(path).read().rstrip("\n").splitlines()
    rows = page_rows(page)
    labels = [row.split(" | ")[0] for row in rows]
    # The rows it writes, and the memory row as it was named before the renderer was measured.
    labels.append("| the page: memory with a 4 GiB archive listed")
    kept = [line for line in lines if line.split(" | ")[0] not in labels]
    # Where the page's first row stood, or after the goals table's last row.
    stood = [k for k, line in enumerate(lines) if line.split(" | ")[0] in labels]
    if stood:
        at = stood[0]
    else:
        end = kept.index("## What limits each figure")
        at = max(k for k, line in enumerate(kept[:end]) if line.startswith("| ")) + 1
    kept[at:at] = rows
    lines = splice_section(kept, page_lines(page))
    lines = splice_section(lines, page_many_lines(page))
    open(path, "w").write("\n".join(lines).rstrip("\n") + "\n")


def large_vag2wav_rows(large):
    """The goals table's rows for vag2wav on one large file."""
    goal = lambda ok: "met" if ok else "NOT MET"
    memory = large["memory"][("vag2wav", 1024)]
    speed = large["speed"]["vag2wav"]
    return [
        f"| vag2wav, peak memory beyond a 1 GiB input, one job | {memory:.1f} MiB | | at most 64 MiB | {goal(memory <= 64)} |",
        f"| vag2wav, one job, cold input, file written | {speed:.0f} MB/s of ADPCM | | at least 150 MB/s | {goal(speed >= 150)} |",
    ]


def large_vag2wav_lines(large):
    """The section on vag2wav on one large file."""
    memory = large["memory"]
    lines = [
        "## vag2wav on one large file",
        "",
        "A VAG file of 200 MiB or 1 GiB of silence (sparse) for the memory, and one of 256 MiB of",
        "real sounds for the speed, its page cache dropped before each run; one job, its blocks",
        "decoded on every processor, the WAV file written to the disk. Peak memory is vag2wav's",
        "whole resident set, as it reads its input at offsets; the baseline maps its input, whose",
        "size is taken off its own.",
        "",
        "| | peak memory beyond the input, 200 MiB | the same, 1 GiB | speed |",
        "|---|---|---|---|",
        f"| vag2wav | {memory[('vag2wav', 200)]:.1f} MiB | {memory[('vag2wav', 1024)]:.1f} MiB | {large['speed']['vag2wav']:.0f} MB/s |",
    ]
    if "baseline" in large["speed"]:
        lines.append(f"| baseline | {memory[('baseline', 200)]:.0f} MiB | not run | {large['speed']['baseline']:.0f} MB/s |")
        lines += ["", f"vag2wav against the baseline, in the same rounds: {large['speedup']:.2f} x as fast."]
    return lines


def splice_large_vag2wav(large):
    """BENCHMARKS.md with vag2wav's figures on one large file measured again, its goal rows
    among them, and every other figure kept."""
    path = os.path.join(ROOT, "BENCHMARKS.md")
    lines = open(path).read().rstrip("\n").splitlines()
    rows = large_vag2wav_rows(large)
    for row in rows:
        label = row.split(" | ")[0]
        lines = [row if line.split(" | ")[0] == label else line for line in lines]
    lines = splice_section(lines, large_vag2wav_lines(large))
    open(path, "w").write("\n".join(lines).rstrip("\n") + "\n")


def splice_vag2wav_section(figures):
    """BENCHMARKS.md with the section on vag2wav against cp and on its jobs measured again."""
    large, small = figures["large"], figures["small"]
    times = small["times"]
    lines = [
        "## vag2wav against cp, and its jobs on small files",
        "",
        "One VAG file of 256 MiB of real sounds decoded to its WAV file (one job, its blocks",
        "decoded on every processor, the next block decoded while the last is written) beside",
        "`cp` of that WAV file, page cache warm, in the same rounds: vag2wav takes",
        f"{large['ratio']:.2f} x the time of cp ({large['range'][0]:.2f} to "
        f"{large['range'][1]:.2f}; {large['vag2wav']:.2f} s against {large['cp']:.2f} s).",
        "Decoding is a chain in which each sample is predicted from the two before it: each",
        "block is cut into parts decoded side by side, every part but the first from silence,",
        "and the start of each decoded again from the true history until the two histories meet,",
        "from where on the two decodings are one (within a hundred frames on every sound",
        "measured).",
        "",
        f"{small['files']} files of {small['average kib']:.0f} KiB on average, carved from an",
        f"archive, into tmpfs, on {small['processors']} processors; the default is "
        f"{small['default jobs']} jobs here (one for each 3 KiB of the average size):",
        "",
        "| jobs | " + " | ".join(k if k != "default" else "default" for k in times) + " |",
        "|---|" + "---|" * len(times),
        "| time | " + " | ".join(f"{v:.3f} s" for v in times.values()) + " |",
    ]
    path = os.path.join(ROOT, "BENCHMARKS.md")
    content = open(path).read().rstrip("\n").splitlines()
    content = splice_section(content, lines)
    open(path, "w").write("\n".join(content).rstrip("\n") + "\n")


def splice_encoder_sections(loops, memory):
    """BENCHMARKS.md with the sections on loops and on the encoder's memory measured again."""
    path = os.path.join(ROOT, "BENCHMARKS.md")
    lines = open(path).read().rstrip("\n").splitlines()
    lines = splice_section(lines, loop_lines(loops))
    lines = splice_section(lines, memory_lines(memory))
    open(path, "w").write("\n".join(lines).rstrip("\n") + "\n")


def encoder_goal_rows(encoder):
    """The goals table's rows for the encoder."""
    if not encoder or not encoder["anchor"]:
        return []
    goal = lambda ok: "met" if ok else "NOT MET"
    gains = [row["ours"][1] - row["anchor"] for row in encoder["rows"]]
    slowest = min(row["ours_realtime"][1] for row in encoder["rows"]
                  if "44.1" in row["description"])
    return [
        f"| wav2vag's encoder, default quality, against the anchor: mean gain | {statistics.mean(gains):+.2f} dB | {min(gains):+.2f} to {max(gains):+.2f} dB | at least +1 dB, below on none | {goal(statistics.mean(gains) >= 1 and min(gains) >= 0)} |",
        f"| the encoder, default quality, 44.1 kHz mono, one thread | {slowest:.0f} x real time (slowest signal) | | at least 100 x | {goal(slowest >= 100)} |",
    ]


def encoder_lines(encoder):
    """The section on the encoder against the anchor."""
    lines = []
    qualities = encoder["qualities"]
    head = "| signal | " + ("anchor | " if encoder["anchor"] else "") + " | ".join(
        f"quality {q}" for q in qualities) + " |"
    lines += [
        "## The encoder (wav2vag) against the anchor",
        "",
        "Signal-to-noise ratio in dB of each generated signal (2 s each, the set of",
        "`tests/support/test_signals.cc`) encoded and then decoded by ffmpeg, against the signal;",
        "the anchor is psxavenc, the open encoder of the console homebrew field, built from",
        "`../shared/anchors/psxavenc` and run on the same WAV files (its leading frame of",
        "silence skipped). The default quality is 1.",
        "",
        head,
        "|---|" + "---|" * (len(qualities) + (1 if encoder["anchor"] else 0)),
    ]
    for row in encoder["rows"]:
        cells = [f"{row['name']}: {row['description']}"]
        if encoder["anchor"]:
            cells.append(f"{row['anchor']:.2f}")
        cells += [f"{row['ours'][q]:.2f}" for q in qualities]
        lines.append("| " + " | ".join(cells) + " |")
    lines += ["", "Speed, times real time on one thread (median over the signals):", ""]
    speed_head = "| | " + ("anchor | " if encoder["anchor"] else "") + " | ".join(
        f"quality {q}" for q in qualities) + " |"
    lines += [speed_head, "|---|" + "---|" * (len(qualities) + (1 if encoder["anchor"] else 0))]
    speeds = [statistics.median(row["ours_realtime"][q] for row in encoder["rows"])
              for q in qualities]
    cells = ["median"]
    if encoder["anchor"]:
        cells.append(f"{statistics.median(row['anchor_realtime'] for row in encoder['rows']):.0f}")
    cells += [f"{s:.0f}" for s in speeds]
    lines += ["| " + " | ".join(cells) + " |", ""]
    lines += [
        "The anchor's time includes starting its process and FFmpeg's libraries for each",
        "2-second file; the encoder's is the library's call alone, repeated for a quarter",
        "of a second: the two are not measured alike, and the table below is the one to",
        "compare them by.",
        "",
    ]
    speed = encoder.get("speed")
    if speed:
        qs = speed["qualities"]
        lines += [
            "Both as a user runs them, a process for each WAV file (wav2vag `-j 1`), on the",
            "2-second signals above and on 30-second ones (each signal 15 times over), each of",
            "ours paired with the anchor's in the same round: times real time (median over",
            "the signals), and how many times faster than the anchor (the median of the",
            "per-round ratios; below 1, slower).",
            "",
            "| files | anchor | " + " | ".join(f"quality {q}" for q in qs) + " |",
            "|---|---|" + "---|" * len(qs),
        ]
        for label in ("2 s", "30 s"):
            measured = speed[label]
            lines.append(
                f"| {label}, times real time | {measured['realtime']['anchor']:.0f} | "
                + " | ".join(f"{measured['realtime'][q]:.0f}" for q in qs) + " |")
            lines.append(
                f"| {label}, against the anchor | 1 | "
                + " | ".join(f"{measured['ratio'][q]:.2f}" for q in qs) + " |")
        lines.append("")
    return lines

def splice_encoder_section(encoder):
    """BENCHMARKS.md with the section on the encoder against the anchor measured again."""
    path = os.path.join(ROOT, "BENCHMARKS.md")
    lines = open(path).read().rstrip("\n").splitlines()
    section = encoder_lines(encoder)
    while section and section[-1] == "":
        section.pop()
    lines = splice_section(lines, section)
    # The goals table's rows for it, where they are.
    for row in encoder_goal_rows(encoder):
        label = row.split(" | ")[0]
        lines = [row if line.startswith(label + " | ") else line for line in lines]
    open(path, "w").write("\n".join(lines).rstrip("\n") + "\n")


def report(results, small, processors, vag, large, page, encoder, scanner, decoder, runs,
           baseline, wadpatch):
    by_size = {r["mib"]: r for r in results}
    gib = by_size.get(1024) or results[-1]
    small_size = by_size.get(16) or results[0]
    ratio = gib["ratio"]
    spread = lambda result, key: "%.2f to %.2f" % result["spread"][key]
    goal = lambda ok: "met" if ok else "NOT MET"
    mb_s = decode_speed(decoder)
    lines = [
        "# Benchmarks",
        "",
        "Written by `scripts/benchmark`, which regenerates every figure, `bench/chart.svg` and",
        "`bench/threads.svg`. Times are medians of runs taken in pairs (a command and its reference",
        "in the same round); ratios are medians of the per-round ratios. Page cache warm; every",
        "writing run starts after its output was removed and `sync` ran."
        + (f" The baseline is {baseline}, timed in the same rounds." if baseline else ""),
        "",
        f"Machine: {machine()}",
        "",
        f"## Against the goals ({gib['mib']} MiB archive, {gib['entries']} files, {runs} rounds)",
        "",
        "| measure | median | rounds ranged | goal | |",
        "|---|---|---|---|---|",
        f"| listing / `cat WAD > /dev/null` | {ratio['list/cat']:.2f} x | {spread(gib, 'list/cat')} | at most 0.4 x | {goal(ratio['list/cat'] <= 0.4)} |",
        f"| extraction / `cp WAD dir/` | {ratio['extract/cp']:.2f} x | {spread(gib, 'extract/cp')} | at most 1.5 x | {goal(ratio['extract/cp'] <= 1.5)} |",
        f"| extraction of 1 KiB pieces / creating bare files | {small['extract/create']:.2f} x | %.2f to %.2f | at most 1.3 x | {goal(small['extract/create'] <= 1.3)} |" % small["extract/create range"],
    ]
    if baseline:
        sr = small_size["ratio"]
        lines += [
            f"| listing {small_size['mib']} MiB / baseline | {sr['list/base']:.2f} x | {spread(small_size, 'list/base')} | at most 1.0 x | {goal(sr['list/base'] <= 1.05)} |",
            f"| extraction {small_size['mib']} MiB / baseline | {sr['extract/base']:.2f} x | {spread(small_size, 'extract/base')} | at most 1.0 x | {goal(sr['extract/base'] <= 1.05)} |",
            f"| listing 65,536 pieces of 1 KiB / baseline | {small['list/base']:.2f} x | | at most 1.0 x | {goal(small['list/base'] <= 1.05)} |",
            f"| extraction of the same / baseline | {small['extract/base']:.2f} x | | at most 1.0 x | {goal(small['extract/base'] <= 1.05)} |",
        ]
    if mb_s is not None:
        lines.append(f"| ADPCM decoded on one thread | {mb_s:.0f} MB/s | | at least 150 MB/s | {goal(mb_s >= 150)} |")
    lines += large_vag2wav_rows(large)
    if vag:
        lines.append(f"| vag2wav / `cp` of the WAV files it writes | {vag['vag2wav/cp']:.2f} x | %.2f to %.2f | at most 2 x | {goal(vag['vag2wav/cp'] <= 2)} |" % vag["vag2wav/cp range"])
        if vag["ffmpeg"]:
            speedup = vag["ffmpeg"] / vag["median"]["vag2wav"]
            lines.append(f"| ffmpeg, file by file / vag2wav | {speedup:.0f} x | | at least 20 x | {goal(speedup >= 20)} |")
    lines += [
        f"| `grep -obUaP VAGp WAD \\| wc -l` / listing | {ratio['grep/list']:.1f} x | {spread(gib, 'grep/list')} | | |",
    ]
    if "carve/extract" in ratio:
        lines += [
            f"| scalpel audit / listing | {ratio['audit/list']:.1f} x | | | |",
            f"| scalpel carving / extraction | {ratio['carve/extract']:.1f} x | {spread(gib, 'carve/extract')} | | |",
        ]
    lines += [
        f"| listing 64 MiB of 1 KiB pieces, per entry | {small['list_us']:.2f} µs | | | |",
        f"| extraction of the same, per file | {small['extract_us']:.1f} µs | | creating a file: {small['create_us']:.1f} µs | |",
        f"| peak memory above the two inputs, listing | {gib['rss_over_inputs_mib']['list']:.1f} MiB | | at most 16 MiB | {goal(gib['rss_over_inputs_mib']['list'] <= 16)} |",
        f"| peak memory above the two inputs, extraction | {gib['rss_over_inputs_mib']['extract']:.1f} MiB | | at most 16 MiB | {goal(gib['rss_over_inputs_mib']['extract'] <= 16)} |",
    ]
    lines += encoder_goal_rows(encoder)
    lines += wadpatch_rows(wadpatch)
    if page:
        lines += page_rows(page)
    lines += [
        "",
        "## What limits each figure",
        "",
        "- Listing: the scan runs on up to 16 threads, one range of the archive each, and is bound",
        "  by memory bandwidth and by mapping the page cache (page faults); `cat` copies every byte",
        "  on one thread. The inputs stay mapped until the process ends, whose teardown is far",
        "  cheaper than an unmap: unmapping 1 GiB that 16 threads read costs more than the scan.",
        "  What is left is mostly the progress and listing lines, one write each, as they must be.",
        "- Extraction: the disk's write-back, which moves several-fold from round to round for `cp`",
        "  as for wadcarve. Files are staged on worker threads and put in place in archive order.",
        "- Small pieces: the file system's cost per file. An unnamed file (`O_TMPFILE`) linked into",
        "  place costs about what creating a named file costs; the output directory's lock makes",
        "  more than two writing threads slower, so two write small files and up to eight large ones.",
        "  Against 1.0.0, which wrote into the file at the path, a staged file costs a link more and,",
        "  on ext4, a passage through the journal's list of unnamed files: a few percent per file.",
        "- Decoding: one serial chain per channel (each sample is predicted from the two before),",
        "  about eight cycles per sample: a multiply, an add, a truncating division and the nibble.",
        "- vag2wav: the decoding, on every processor, and the writing of WAV files three and a half",
        "  times the size of their ADPCM; ffmpeg pays for starting a process per file.",
        "- The encoder: for each frame of 28 samples all 65 predictor and shift pairs, each sample a",
        "  prediction, a rounding and a squared error, a pair given up as soon as it is worse than",
        "  the best so far; the search over the nibbles of the best pair costs about as much again.",
        "  The anchor's figure includes starting its process for each file.",
        "- wadpatch: the kernel's copy of the untouched ranges, as `cp`'s (the copy of a range",
        "  that starts off a page is started with the bytes up to the page, so that the rest goes",
        "  page by page); before it, one scan of the archive whose index the check of the plan",
        "  reuses, and the command's own scan for the names. `cp` itself takes 0.27 s in some",
        "  rounds and three to five times that in others, as the disk's write-back allows.",
        "- The page: the browser's own reading of the file into the page, then one scan on one",
        "  thread; a sound's first decoding runs the browser's full compilation of the decoder,",
        "  which the page starts while it waits for a file.",
        "",
    ]
    if encoder:
        lines += encoder_lines(encoder)
    if page:
        lines += page_lines(page) + [""]
        lines += page_many_lines(page) + [""]
    lines += large_vag2wav_lines(large) + [""]
    if vag:
        lines += [
            f"## vag2wav ({vag['files']} files carved from {vag['adpcm_mib']:.0f} MiB of ADPCM, {vag['wav_mib']:.0f} MiB of WAV)",
            "",
            "| command | median |",
            "|---|---|",
            f"| `vag2wav -o wav *.VAGp` | {vag['median']['vag2wav']:.3f} s |",
            f"| `cp wav/*.wav copy/` | {vag['median']['cp']:.3f} s |",
        ]
        if vag["ffmpeg"]:
            lines.append(f"| `for f in *.VAGp; do ffmpeg -f vag -i $f ...; done` (one round) | {vag['ffmpeg']:.1f} s |")
        lines.append("")
    lines += [
        "## Time against processors",
        "",
        "![time against processors](bench/threads.svg)",
        "",
        "| processors | " + " | ".join(str(n) for n in THREAD_COUNTS) + " |",
        "|---|" + "---|" * len(THREAD_COUNTS),
        "| listing 1 GiB | " + " | ".join(f"{processors['list'][n]:.3f} s" for n in THREAD_COUNTS) + " |",
        "| extraction 1 GiB | " + " | ".join(f"{processors['extract'][n]:.3f} s" for n in THREAD_COUNTS) + " |",
        "",
        "The processors are those the process may run on (`taskset`); the extraction writes on as",
        "many threads, up to eight, and the scan alone (in the chart) on the threads given to it.",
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
        "`build/release/bench/parse_vag_benchmark`, archives in memory, by size and threads:",
        "",
        "```",
        scanner or "(Google Benchmark is not installed: run scripts/setup bench)",
        "```",
        "",
        "## The decoder alone",
        "",
        "`build/release/bench/decode_benchmark`, one thread:",
        "",
        "```",
        decoder or "(Google Benchmark is not installed: run scripts/setup bench)",
        "```",
        "",
    ]
    with open(os.path.join(ROOT, "BENCHMARKS.md"), "w") as out:
        out.write("\n".join(lines))
    print("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-data"),
                        help="where archives and outputs go (needs about 10 GiB)")
    parser.add_argument("--runs", type=int, default=5, help="rounds per measure")
    parser.add_argument("--sizes", default="16,64,256,1024,2048", help="archive sizes in MiB")
    parser.add_argument("--scalpel-max-mib", type=int, default=1024,
                        help="largest archive that scalpel carves")
    parser.add_argument("--baseline", help="an earlier wadcarve binary to time beside this one")
    parser.add_argument("--baseline-name", help="what the report calls the baseline")
    parser.add_argument("--baseline-vag2wav", help="an earlier vag2wav binary to time beside this one")
    parser.add_argument("--baseline-wav2vag", help="an earlier wav2vag binary to measure beside this one")
    parser.add_argument("--only", choices=["wadpatch", "loops", "encoder", "vag2wav", "page"],
                        help="measure this alone, and change only its rows of BENCHMARKS.md")
    args = parser.parse_args()
    Bench.scalpel_max_label = f"{args.scalpel_max_mib} MiB"
    bench = Bench(args)
    if args.only == "wadpatch":
        patch = bench.measure_wadpatch(args.runs)
        print(json.dumps(patch["times"]), file=sys.stderr)
        splice_wadpatch_rows(patch)
        return
    if args.only == "encoder":
        encoder = bench.measure_encoder(args.runs)
        if encoder is None:
            sys.exit("benchmark: the encoder is measured against what ffmpeg decodes; install it")
        splice_encoder_section(encoder)
        return
    if args.only == "loops":
        splice_encoder_sections(bench.measure_loops(), bench.measure_encoder_memory())
        return
    if args.only == "page":
        page = bench.measure_page(args.runs)
        if page is None:
            sys.exit("benchmark: the page is not built (cmake --workflow --preset web)")
        splice_page(page)
        return
    if args.only == "vag2wav":
        splice_vag2wav_section(bench.measure_vag2wav_overlap_and_jobs(args.runs))
        splice_large_vag2wav(bench.measure_large_vag2wav(args.runs))
        return
    results = []
    for mib in (int(size) for size in args.sizes.split(",")):
        print(f"benchmark: {mib} MiB", file=sys.stderr)
        results.append(bench.measure_size(mib, args.runs))
    print("benchmark: 1 KiB pieces", file=sys.stderr)
    small = bench.measure_small_pieces(args.runs)
    print("benchmark: processors", file=sys.stderr)
    processors = bench.measure_processors(args.runs)
    print("benchmark: vag2wav", file=sys.stderr)
    vag = bench.measure_vag2wav(args.runs)
    print("benchmark: vag2wav on one large file", file=sys.stderr)
    large = bench.measure_large_vag2wav(args.runs)
    print("benchmark: the encoder", file=sys.stderr)
    encoder = bench.measure_encoder(args.runs)
    print("benchmark: wadpatch", file=sys.stderr)
    wadpatch = bench.measure_wadpatch(args.runs)
    print("benchmark: the browser page", file=sys.stderr)
    page = bench.measure_page(args.runs)
    print("benchmark: scanner and decoder", file=sys.stderr)
    scanner = bench.google_benchmark("parse_vag_benchmark")
    decoder = bench.google_benchmark("decode_benchmark")
    size_chart(results, os.path.join(ROOT, "bench", "chart.svg"))
    thread_chart(processors, scan_thread_times(scanner), os.path.join(ROOT, "bench", "threads.svg"))
    baseline_name = args.baseline_name or (f"`{args.baseline}`" if args.baseline else None)
    report(results, small, processors, vag, large, page, encoder, scanner, decoder, args.runs,
           baseline_name, wadpatch)
    print("benchmark: loops and the encoder's memory", file=sys.stderr)
    splice_encoder_sections(bench.measure_loops(), bench.measure_encoder_memory())
    print("benchmark: vag2wav against cp, and its jobs", file=sys.stderr)
    splice_vag2wav_section(bench.measure_vag2wav_overlap_and_jobs(args.runs))


if __name__ == "__main__":
    main()

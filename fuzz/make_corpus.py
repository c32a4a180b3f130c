#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: a few archives and argument vectors that reach every rule.

fuzz_parse_vag reads its game from the input's last byte, the dictionary's kind (absent,
empty, present) from the byte before, then the threads and the magics each range keeps, the
dictionary from the front (up to a backslash and one more byte), and the archive from the
rest. fuzz_decode reads a VAG file, fuzz_read_wav a WAV file.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def vag(magic, size):
    return (magic + b"." * size)[:size]


def dictionary(stride, names):
    return b"".join(struct.pack("<I", i) + name.ljust(stride - 4, b"\0")[: stride - 4]
                    for i, name in enumerate(names))


def parse_vag_seed(game, kind, dict_bytes, wad, threads=3, magics=2):
    front = dict_bytes.replace(b"\\", b"\\\\") + b"\\x" if kind == 2 else b""
    return front + wad + bytes([magics - 1, threads - 2, kind, game & 0xFF])


def vag_file(frames, rate=22050, magic=b"VAGp"):
    """A VAG file of the given 16-byte frames."""
    order = ">" if magic == b"VAGp" else "<"
    data = b"".join(frames)
    header = magic + struct.pack(order + "III", 0x20, 0, len(data)) + struct.pack(order + "I", rate)
    return header + b"\0" * 12 + b"SEED".ljust(16, b"\0") + data


def frame(predictor, shift, flags, nibbles=0x21):
    return bytes([predictor << 4 | shift, flags]) + bytes([nibbles]) * 14


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def wav(format_tag, channels, rate, bits, data, extra=b""):
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", format_tag, channels, rate, rate * block, block, bits)
    chunks = chunk(b"fmt ", fmt) + extra + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def sampler(first, last):
    return chunk(b"smpl", b"\0" * 28 + struct.pack("<II", 1, 0) +
                 struct.pack("<IIIIII", 0, 0, first, last, 0, 0))


def stereo(magic):
    wad = vag(magic, 100) + b"Stereo" + vag(magic, 3000)[6:] + vag(magic, 6000) + vag(magic, 9000) + vag(magic, 50)
    return wad


seeds = {
    "parse_vag": {
        "game1_named": parse_vag_seed(1, 2, dictionary(12, [b"AMBIENT1", b"AMBIENT2", b"AMBIENT3"]),
                                      vag(b"VAGp", 100) + vag(b"VAGp", 200) + vag(b"VAGp", 50)),
        "game1_leading_bytes": parse_vag_seed(1, 2, dictionary(12, [b"A", b"B", b"C"]),
                                              b"...." + vag(b"VAGp", 40) + vag(b"VAGp", 40)),
        "game1_too_few_names": parse_vag_seed(1, 2, dictionary(12, [b"ONLY"]),
                                              vag(b"VAGp", 30) + vag(b"VAGp", 30)),
        "game1_absent_dict": parse_vag_seed(1, 0, b"", vag(b"VAGp", 30) + vag(b"VAGp", 30)),
        "game2_stereo": parse_vag_seed(2, 2, dictionary(16, [b"first", b"second", b"third"]),
                                       stereo(b"pGAV")),
        "game3_empty_dict": parse_vag_seed(3, 1, b"", vag(b"pGAV", 64) + vag(b"pGAV", 64)),
        "mono_before_stereo": parse_vag_seed(1, 0, b"", b"Mono" + stereo(b"VAGp")),
        "stereo_skip_past_end": parse_vag_seed(-5, 2, dictionary(16, [b"x"]),
                                               b"Stereo" + vag(b"pGAV", 100) + vag(b"pGAV", 100)),
    },
    "decode": {
        "every_predictor_and_shift": vag_file([frame(p, s, 0, p * 16 + s) for p in range(5)
                                               for s in range(16)]),
        "loop_and_end_marker": vag_file([frame(0, 0, 0), frame(1, 2, 4), frame(2, 3, 0),
                                         frame(3, 4, 3), frame(0, 0, 7)]),
        "little_endian_cut_short": vag_file([frame(4, 0, 0, 0x77)] * 4, 48000, b"pGAV")[:100],
        "unknown_predictor": vag_file([frame(2, 1, 0), frame(9, 1, 0), frame(4, 2, 1)]),
        "stereo": (vag_file([frame(1, 3, 0)] * 600)[:8192] +
                   vag_file([frame(2, 5, 0)] * 600)[:8192] +
                   vag_file([frame(1, 3, 0)] * 600)[8192:] + b"\0" * 400),
    },
    "read_wav": {
        "pcm16_mono_loop": wav(1, 1, 22050, 16, struct.pack("<64h", *range(-32, 32)) * 4,
                               sampler(28, 200)),
        "pcm8_stereo": wav(1, 2, 11025, 8, bytes(range(256)), chunk(b"LIST", b"odd")),
        "pcm24": wav(1, 1, 48000, 24, bytes(range(0, 240))),
        "float32": wav(3, 1, 44100, 32, struct.pack("<8f", -1.5, -1, -0.5, 0, 0.25, 0.5, 1, 2)),
        "extensible": wav(0xFFFE, 2, 32000, 16, b"\x01\x02" * 64),
        "data_beyond": wav(1, 1, 8000, 16, b"\0" * 10)[:-4],
    },
    "command_line": {
        "list": b"\0".join([b"--wad", b"a.wad", b"--dict", b"a.dir", b"--game", b"1"]),
        "extract": b"\0".join([b"-wad=a.wad", b"-dict", b"a.dir", b"--game=0x1", b"--output", b"out/"]),
        "game2": b"\0".join([b"--wad", b"a.wad", b"--dict", b"b.dir", b"--game", b"2", b"--output=o"]),
        "game3": b"\0".join([b"--wad", b"a.wad", b"--dict", b"folder", b"--game", b"3"]),
        "help": b"\0".join([b"help", b"help"]),
        "help_option": b"\0".join([b"--help=true", b"foo"]),
        "usage_error": b"\0".join([b"--game", b"0b1_1", b"--bogus"]),
        "dash_number": b"\0".join([b"--wad", b"a.wad", b"-1", b"--", b"-", b"  h "]),
    },
}

for target, files in seeds.items():
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name, content in files.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(content)

#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: a few archives and argument vectors that reach every rule.

fuzz_parse_vag reads its game from the input's last byte, the dictionary's kind (absent,
empty, present) from the byte before, the dictionary from the front (up to a backslash and
one more byte), and the archive from the rest.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def vag(magic, size):
    return (magic + b"." * size)[:size]


def dictionary(stride, names):
    return b"".join(struct.pack("<I", i) + name.ljust(stride - 4, b"\0")[: stride - 4]
                    for i, name in enumerate(names))


def parse_vag_seed(game, kind, dict_bytes, wad):
    front = dict_bytes.replace(b"\\", b"\\\\") + b"\\x" if kind == 2 else b""
    return front + wad + bytes([kind, game & 0xFF])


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

#!/usr/bin/env python3
"""The README's walk-through, run as its reader runs it: every "$ command" line of its code
blocks, in order, in one fresh directory that holds the example archive and the built programs
where the README says they are, each command's standard output and standard error compared,
byte for byte, with the lines the README shows after it.

  readme_walkthrough.py README.md BUILD_DIR EXAMPLES_DIR
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile


def transcript(readme):
    """The (command, expected output) pairs of the README's indented code blocks."""
    pairs = []
    for line in readme.splitlines():
        if not line.startswith("    "):
            command = None
            continue
        text = line[4:]
        if text.startswith("$ "):
            pairs.append([text[2:], ""])
        elif pairs and command is not None:
            pairs[-1][1] += text + "\n"
        command = True if text.startswith("$ ") or (pairs and command) else None
    return pairs


def main():
    readme_path, build, examples = sys.argv[1:4]
    pairs = transcript(pathlib.Path(readme_path).read_text())
    if not pairs:
        sys.exit("readme_walkthrough: the README shows no command")
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copytree(examples, os.path.join(scratch, "examples"))
        os.makedirs(os.path.join(scratch, "build"))
        os.symlink(os.path.abspath(build), os.path.join(scratch, "build", "release"))
        environment = dict(os.environ, PATH=os.path.abspath(build) + os.pathsep + os.environ["PATH"],
                           LC_ALL="C")
        for command, expected in pairs:
            result = subprocess.run(["bash", "-c", command], cwd=scratch, env=environment,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if result.stdout != expected:
                failures += 1
                print(f"$ {command}\n--- the README shows\n{expected}--- the command printed\n"
                      f"{result.stdout}", file=sys.stderr)
    print(f"{len(pairs)} commands of the README run, {failures} printed otherwise")
    sys.exit(1 if failures else 0)


main()

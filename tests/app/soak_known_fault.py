#!/usr/bin/env python3
"""Runs obs_soak.py with the given arguments, and once more when the run
failed only at the soak's one known intermittent fault.

The known fault: at the end of a soak, with two sources each beautified by
its own filter, disabling one source's filter can leave the other source's
picture, as OBS renders it, exactly unbeautified for more than 30 s, while
its filter is enabled with effects set, and the frames it returns to libobs
are changed by the engine. It shows in about a third of the runs, at the
commit before this script too; where the change is lost after the filter
is not yet known (see docs/testing.md). Every other failure, and the fault
twice in a row, fails the test.
"""
import os
import re
import subprocess
import sys

KNOWN = re.compile(r"^FAILED: gave up waiting for face \w's face with (its filter alone|"
                   r"face \w's settings)$", re.M)


def run(args):
    soak = os.path.join(os.path.dirname(os.path.abspath(__file__)), "obs_soak.py")
    done = subprocess.run([sys.executable, soak] + args, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(done.stdout)
    sys.stdout.flush()
    return done.returncode, done.stdout


def main():
    status, output = run(sys.argv[1:])
    failures = re.findall(r"^FAILED: .*$", output, re.M)
    if status == 0 or len(failures) != 1 or not KNOWN.match(failures[0]):
        return status
    print("KNOWN INTERMITTENT FAULT (see docs/testing.md): the soak runs once more", flush=True)
    status, _ = run(sys.argv[1:])
    return status


if __name__ == "__main__":
    sys.exit(main())

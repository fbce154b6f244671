#!/bin/sh
# Every program and plug-in the build makes with the framework in it links
# with the framework library's --wrap flags (cmake/PlexaJuce.cmake): each
# ELF program or shared object under the build folder that holds the
# framework's MessageManager::callAsync also holds the wrappers that stand in
# for the calls the flags redirect (a binary linked without the flags has
# the framework's functions and none of the wrappers, and links as well).
# With --plant, a copy of a built program with one wrapper's symbol taken
# out, and one of a program without the framework, are checked first: the
# first must be reported, the second not.
#
#   tests/scripts/CheckLinkWraps.sh <build dir> [--plant]
set -eu
exec python3 - "$@" <<'PYTHON'
import os
import shutil
import subprocess
import sys
import tempfile

CALL_ASYNC = "_ZN4juce14MessageManager9callAsyncESt8functionIFvvEE"
XEMBED = "_ZN4juce22juce_handleXEmbedEventEPNS_13ComponentPeerEPv"
LILV = "lilv_world_new"
# What a binary that holds the framework must hold too: the wrapper of each
# wrapped function it holds.
WRAPPED = [CALL_ASYNC, XEMBED, LILV, "lilv_world_load_all", "lilv_world_load_resource", "lilv_world_free"]


def is_linked_elf(path):
    try:
        with open(path, "rb") as f:
            head = f.read(18)
    except OSError:
        return False
    # An executable or a shared object (object files are relocatable).
    return len(head) == 18 and head[:4] == b"\x7fELF" and head[16] in (2, 3)


def defined(path):
    run = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True)
    return {line.split()[-1] for line in run.stdout.splitlines() if line.strip()}


def offences(path):
    symbols = defined(path)
    if CALL_ASYNC not in symbols:
        return []
    return ["%s: holds %s but not its wrapper __wrap_%s: linked without the framework library's --wrap flags"
            % (path, name, name) for name in WRAPPED if name in symbols and "__wrap_" + name not in symbols]


def binaries(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "_deps", ".cmake")]
        for name in sorted(files):
            path = os.path.join(folder, name)
            if not os.path.islink(path) and is_linked_elf(path):
                yield path


arguments = sys.argv[1:]
if not arguments:
    sys.exit("usage: CheckLinkWraps.sh <build dir> [--plant]")
build = arguments[0]
problems = []
checked = [path for path in binaries(build)]
holding = [path for path in checked if CALL_ASYNC in defined(path)]
if not holding:
    sys.exit("no program under %s holds the framework: nothing was checked" % build)

if "--plant" in arguments:
    smallest = min(holding, key=os.path.getsize)
    with tempfile.TemporaryDirectory() as work:
        planted = os.path.join(work, "planted")
        shutil.copy(smallest, planted)
        subprocess.run(["objcopy", "--strip-symbol=__wrap_" + CALL_ASYNC, planted], check=True)
        if not offences(planted):
            problems.append("a copy of %s without __wrap_%s is not reported" % (smallest, CALL_ASYNC))
        plain = os.path.join(work, "plain")
        shutil.copy(shutil.which("true"), plain)
        if offences(plain):
            problems.append("a program without the framework is reported")

for path in holding:
    problems += offences(path)

for problem in problems:
    print(problem)
print("%d programs and plug-ins hold the framework, %d offences" % (len(holding), len(problems)))
sys.exit(1 if problems else 0)
PYTHON

#!/bin/sh
# Installs what scripts/fuzz.sh needs beyond scripts/install-deps.sh: Debian's
# clang with its libFuzzer and sanitizer runtimes, and Debian's serd command
# (serdi) with Python for the differential run of the Turtle reading. Not
# part of CI's setup.
set -eu
exec "$(dirname "$0")/install-deps.sh" clang libclang-rt-14-dev serdi python3

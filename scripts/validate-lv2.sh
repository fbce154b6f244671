#!/bin/sh
# Checks the Turtle files of an LV2 bundle against the LV2 schemas with
# lv2_validate (Debian's lv2-dev and sordi carry it and the schemas): fails
# on any error it reports.
set -eu

bundle=${1:?usage: validate-lv2.sh BUNDLE}

if ! command -v lv2_validate >/dev/null 2>&1; then
    echo "lv2_validate is missing (Debian packages lv2-dev and sordi)" >&2
    exit 1
fi

lv2_validate "$bundle"/*.ttl

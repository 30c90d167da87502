#!/bin/sh
# The 64-bit build's tests as one test of the 32-bit build's ctest: runs
# the ctest of the 64-bit build in the 64-bit Wine environment that
# tools/test.sh started (wine_env_start BUILD win64, whose settings it
# reads from BUILD/wineprefix64.env). Fails when that environment is not
# there, when a test fails and when no test runs at all.
#   tools/ctest-win64.sh WIN64_BUILD
# QV_WIN64_CTEST_ARGS holds further ctest options for this run (-R NAME).
set -e
BUILD64=$(cd "$1" && pwd)
ENV_FILE="$(dirname "$BUILD64")/wineprefix64.env"
if [ ! -f "$ENV_FILE" ]; then
    echo "ctest-win64.sh: $ENV_FILE is missing; run the tests with tools/test.sh" >&2
    exit 1
fi
. "$ENV_FILE"
# shellcheck disable=SC2086 # the options are words
exec ctest --test-dir "$BUILD64" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 300 \
    $QV_WIN64_CTEST_ARGS

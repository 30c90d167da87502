#!/bin/sh
# Installs what the build and the tests need on Debian 12, as root.
# Idempotent: when every package is already there it returns at once.
set -e

PACKAGES="g++-mingw-w64-i686 mingw-w64-i686-dev g++-mingw-w64-x86-64 mingw-w64-x86-64-dev \
wine wine32:i386 wine64 xvfb xauth cmake make \
g++ clang lld llvm libclang-rt-14-dev libwine-dev googletest libgtest-dev libbenchmark-dev python3 zip \
locales pkg-config"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing

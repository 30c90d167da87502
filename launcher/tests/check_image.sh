#!/bin/sh
# Checks the built launcher.exe from its headers: a PE32 file for i386 of
# the Windows GUI subsystem that imports from KERNEL32.dll and USER32.dll
# and from nothing else (no C runtime DLL), and no call that makes a window
# or shows a message.
#   check_image.sh OBJDUMP launcher.exe
set -e
objdump=$1
image=$2
headers=$("$objdump" -p "$image")
fail() { echo "launcher_image: $*" >&2; exit 1; }

echo "$headers" | grep -q "file format pei-i386" || fail "not a PE32 i386 file"
echo "$headers" | grep -q "^Magic[[:space:]]*010b" || fail "not PE32 (magic 010b)"
echo "$headers" | grep -q "^Subsystem[[:space:]]*00000002[[:space:]]*(Windows GUI)" || fail "not the GUI subsystem"
dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.DLL USER32.DLL " ] || fail "imports from: $dlls"
if echo "$headers" | grep -Eq '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+(CreateWindow|CreateDialog|DialogBox|MessageBox|ShowWindow)'; then
    fail "imports a window or message call"
fi
echo "launcher_image: PE32 i386, Windows GUI, imports $dlls"

#!/bin/sh
# Checks the built qvtool.exe from its headers: a PE32 console program for
# i386 whose imports are system DLLs only, so that it runs where it is
# copied, without a MinGW runtime DLL (libgcc, libstdc++, libwinpthread).
#   check_image.sh OBJDUMP qvtool.exe
set -e
objdump=$1
image=$2
headers=$("$objdump" -p "$image")
fail() { echo "qvtool_image: $*" >&2; exit 1; }

echo "$headers" | grep -q "file format pei-i386" || fail "not a PE32 i386 file"
echo "$headers" | grep -q "^Subsystem[[:space:]]*00000003[[:space:]]*(Windows CUI)" || fail "not the console subsystem"
dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
for dll in $dlls; do
    case "$dll" in
    KERNEL32.DLL | USER32.DLL | HID.DLL | SETUPAPI.DLL | MSVCRT.DLL) ;;
    *) fail "imports from $dll (all: $dlls)" ;;
    esac
done
echo "qvtool_image: PE32 i386, console, imports $dlls"

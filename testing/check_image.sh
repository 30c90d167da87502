#!/bin/sh
# Checks a built 32-bit program from its headers, by the rules its test
# gives: a PE32 file for i386 of the given subsystem, whose header names
# the given Windows version as its oldest (OS and subsystem version), whose
# imports are exactly the given DLLs or lie within them, and that imports
# no call whose name matches a pattern.
#   check_image.sh NAME OBJDUMP IMAGE [--subsystem gui|console]
#                  [--versions MAJOR.MINOR] [--exactly "A.DLL B.DLL"]
#                  [--within "A.DLL B.DLL"] [--no-call EXTENDED-REGEX]
# DLL names are compared in capitals; NAME heads every line printed.
set -e
name=$1
objdump=$2
image=$3
shift 3
fail() { echo "$name: $*" >&2; exit 1; }
[ -f "$image" ] || fail "$image is missing"
headers=$("$objdump" -p "$image")
dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')

echo "$headers" | grep -q "file format pei-i386" || fail "not a PE32 i386 file"
echo "$headers" | grep -q "^Magic[[:space:]]*010b" || fail "not PE32 (magic 010b)"
shown="PE32 i386"
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || fail "option $1 without its value"
    case "$1" in
    --subsystem)
        case "$2" in
        gui) pattern="00000002[[:space:]]*(Windows GUI)" ;;
        console) pattern="00000003[[:space:]]*(Windows CUI)" ;;
        *) fail "unknown subsystem $2" ;;
        esac
        echo "$headers" | grep -q "^Subsystem[[:space:]]*$pattern" || fail "not the $2 subsystem"
        shown="$shown, $2"
        ;;
    --versions)
        for field in OSystem Subsystem; do
            major=$(echo "$headers" | sed -n "s/^Major${field}Version[[:space:]]*//p")
            minor=$(echo "$headers" | sed -n "s/^Minor${field}Version[[:space:]]*//p")
            [ "$major.$minor" = "$2" ] || fail "${field} version $major.$minor, not $2"
        done
        shown="$shown, Windows $2"
        ;;
    --exactly)
        wanted=$(echo "$2" | tr 'a-z' 'A-Z' | tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
        [ "$dlls" = "$wanted" ] || fail "imports from: $dlls (wanted exactly: $wanted)"
        ;;
    --within)
        allowed=" $(echo "$2" | tr 'a-z' 'A-Z') "
        for dll in $dlls; do
            case "$allowed" in
            *" $dll "*) ;;
            *) fail "imports from $dll (all: $dlls)" ;;
            esac
        done
        ;;
    --no-call)
        if echo "$headers" | grep -Eq "^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+($2)"; then
            fail "imports a call that matches $2"
        fi
        ;;
    *) fail "unknown option $1" ;;
    esac
    shift 2
done
echo "$name: $shown, imports $dlls"

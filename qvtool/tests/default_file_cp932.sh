#!/bin/sh
# qvtool check without FILE, and with Quenvale.CFG, in a folder of
# double-byte names under code page 932 (LC_ALL=ja_JP.UTF-8) whose ANSI
# name, 259 bytes with its last backslash, would fit a 260-byte path alone
# but not with "Quenvale.CFG" after it. The tool's paths are wide, counted
# in characters, so this folder of about 130 characters is no bound: check
# reads the file by its full name, the same file either way, and names it
# so, in code page 932 through the pipe, never by a short (8.3) name. Wine
# maps such names only under a compiled locale, so the script compiles
# ja_JP.UTF-8 into the work folder (LOCPATH) and starts the tool from the
# Unix shell.
#   default_file_cp932.sh BIN_DIR WORK_DIR
set -e
bin=$1
work=$2
fail() { echo "default_file_cp932: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/locale"
localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" >/dev/null 2>&1 ||
    fail "cannot compile the locale ja_JP.UTF-8 (Debian package locales)"
export LOCPATH="$work/locale" LC_ALL=ja_JP.UTF-8

# Two folders of U+3042 (two bytes in code page 932, three in UTF-8: one
# folder would pass the 255 bytes a Linux name may have), the first with
# an "x" when the byte count is odd.
windows="Z:$(printf '%s' "$work" | tr / '\\')\\"
left=$((259 - ${#windows} - 2))
pad=""
[ $((left % 2)) -eq 0 ] || { pad=x; left=$((left - 1)); }
half=$((left / 4))
rest=$((left / 2 - half))
a=$(printf '%s' "$pad"; i=0; while [ $i -lt $half ]; do printf '\343\201\202'; i=$((i + 1)); done)
b=$(i=0; while [ $i -lt $rest ]; do printf '\343\201\202'; i=$((i + 1)); done)
folder="$work/$a/$b"
mkdir -p "$folder"
cp "$bin/qvtool.exe" "$folder/"
printf '[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n[HID Info]\nHID 1=Remote\n[Remote]\nUsage=1\nUsagePage=C\nVendor ID=123\nInput Button Report ID=3\n' \
    >"$folder/Quenvale.CFG"

# The line that names the file: its full name in code page 932.
expected=$(printf 'Configuration file: %s%s\\%s\\Quenvale.CFG' "$windows" "$a" "$b" |
    iconv -f UTF-8 -t CP932) || fail "iconv cannot write code page 932"

cd "$folder"
for arguments in "check" "check Quenvale.CFG"; do
    status=0
    # shellcheck disable=SC2086 # the arguments are words
    out=$(wine "$folder/qvtool.exe" $arguments 2>&1) || status=$?
    [ $status -eq 0 ] || fail "qvtool $arguments: exit code $status:
$out"
    printf '%s\n' "$out" | LC_ALL=C grep -aq "^The library would start with this file" ||
        fail "qvtool $arguments: no start:
$out"
    line=$(printf '%s\n' "$out" | LC_ALL=C grep -a "^Configuration file: " | tr -d '\r')
    [ "$line" = "$expected" ] || fail "qvtool $arguments: $line"
done
cd /
rm -rf "$work"
echo "default_file_cp932: check reads Quenvale.CFG by its full name in a 259-byte folder"

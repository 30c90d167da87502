#!/bin/sh
# launcher.exe under a double-byte ANSI code page (932, from LC_ALL
# ja_JP.UTF-8): its own file name holds characters whose trail byte is 0x5C,
# the byte of a backslash. The search for the last backslash of the module
# path must pass over them, or the launcher's folder would end inside the
# file name and the setup program would not be found. Wine maps such file
# names only under a compiled locale, so the script compiles ja_JP.UTF-8
# into the work folder (LOCPATH) and starts the launcher from the Unix
# shell with it.
#   ansi_code_page.sh BIN_DIR WORK_DIR
set -e
bin=$1
work=$2
fail() { echo "ansi_code_page: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/locale" "$work/Setup"
localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" >/dev/null 2>&1 ||
    fail "cannot compile the locale ja_JP.UTF-8 (Debian package locales)"
export LOCPATH="$work/locale" LC_ALL=ja_JP.UTF-8

# U+8868 and U+30BD are 0x95 0x5C and 0x83 0x5C in code page 932.
name=$(printf '\350\241\250\343\202\275')
cp "$bin/launcher.exe" "$work/Setup/$name.exe"
cp "$bin/record_setup.exe" "$work/Setup/setup.exe"
printf '[Info]\nJapanese Setup-File=setup.exe\nSetup-File=wrong.exe\n' >"$work/Setup/$name.inf"
cp "$bin/record_setup.exe" "$work/Setup/wrong.exe"
record="$work/record.txt"
QV_SETUP_RECORD="Z:$(printf '%s' "$record" | tr / '\\')"
export QV_SETUP_RECORD
cd "$work"

status=0
wine "$work/Setup/$name.exe" "$name" x >/dev/null 2>&1 || status=$?
[ $status -eq 0 ] || fail "launcher exit code $status"
i=0
while [ ! -s "$record" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$record" ] || fail "no setup program started"
folder="Z:$(printf '%s' "$work/Setup" | tr / '\\')"
expected=$(printf '%s\\setup.exe\n"%s\\setup.exe" %s x\n%s' "$folder" "$folder" "$name" "$folder")
actual=$(sed -n 1,3p "$record")
[ "$actual" = "$expected" ] || fail "recorded:
$actual
expected:
$expected"
cd /
rm -rf "$work"
echo "ansi_code_page: setup started from the folder of a code-page-932 file name"

#!/bin/sh
# launcher.exe at a module path of 265 characters starts nothing. Wine's
# CreateProcess refuses paths over 259 characters, so this runs the
# launcher from the Unix shell, in the Wine prefix that the test run set up.
#
# GetModuleFileNameA cuts the path to 259 characters, here in the middle of
# the file name, so that the last "." of the cut path is the one of the
# folder a.b: a launcher that used the cut path would read a.inf beside
# that folder and start s.exe. The recorder, started the same way, shows
# the platform's answer (result 260, ERROR_INSUFFICIENT_BUFFER 122).
#   long_module_path.sh BIN_DIR WORK_DIR
set -e
bin=$1
work=$2
fail() { echo "long_module_path: $*" >&2; exit 1; }
windows() { printf 'Z:%s' "$1" | tr / '\\'; }
length() { printf '%s' "$1" | wc -c; }

rm -rf "$work"
mkdir -p "$work/a.b"
# Nested folders until the Windows form, with its trailing backslash, has
# 253 characters; launcher.exe then makes 265.
deep="$work/a.b"
while [ $(($(length "$(windows "$deep")") + 1)) -lt 253 ]; do
    left=$((253 - $(length "$(windows "$deep")") - 1))
    [ $left -gt 120 ] && left=100 || left=$((left - 1))
    [ $left -gt 0 ] || fail "cannot reach 253 characters"
    deep="$deep/$(printf '%*s' $left '' | tr ' ' d)"
    mkdir "$deep"
done
[ $(($(length "$(windows "$deep")") + 1)) -eq 253 ] || fail "folder length"
cp "$bin/launcher.exe" "$deep/launcher.exe"
cp "$bin/record_setup.exe" "$deep/recorder.exe"
cp "$bin/record_setup.exe" "$deep/s.exe"
printf '[Info]\nSetup-File=s.exe\n' >"$work/a.inf"
cp "$work/a.inf" "$deep/launcher.inf"
record="$work/record.txt"
QV_SETUP_RECORD=$(windows "$record")
export QV_SETUP_RECORD
cd "$work"

wine "$deep/recorder.exe" >/dev/null 2>&1 || fail "the recorder did not run"
[ -f "$record" ] || fail "the recorder wrote nothing"
module=$(sed -n 1p "$record")
[ "$(length "$module")" -eq 265 ] || fail "recorder module path: $module"
[ "$(sed -n 4p "$record")" = "260 122" ] || fail "GetModuleFileNameA answered $(sed -n 4p "$record")"
rm -f "$record"

status=0
wine "$deep/launcher.exe" /x >/dev/null 2>&1 || status=$?
[ $status -eq 0 ] || fail "launcher exit code $status"
# A setup program starts within a fraction of a second under a running
# wineserver; two seconds without a record mean none was started.
sleep 2
[ ! -f "$record" ] || fail "started $(sed -n 1p "$record")"
cd /
rm -rf "$work"
echo "long_module_path: nothing started from a 265-character module path"

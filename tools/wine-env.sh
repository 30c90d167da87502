# Sourced by the build and test scripts: a private Wine prefix under the
# build folder, an Xvfb display and a persistent wineserver, and a function
# that ends all of them again.
#   wine_env_start BUILD_DIR [win32|win64]    wine_env_stop
# The 32-bit prefix is BUILD_DIR/wineprefix (WINEARCH=win32), the 64-bit one
# BUILD_DIR/wineprefix64 (WINEARCH=win64): a 64-bit program needs a 64-bit
# prefix. The environment of the last start is exported; each start also
# writes its own to PREFIX.env, for programs started apart (the 64-bit tests
# beside the 32-bit ones). Both widths can be started in one shell: each
# has its own prefix, wineserver and desktop, and its own display;
# wine_env_stop ends every one.

wine_env_start() {
    WINE_ENV_BUILD=$1
    case "${2:-win32}" in
    win32) wine_env_suffix="" ;;
    win64) wine_env_suffix=64 ;;
    *) echo "wine_env_start: width ${2} is not win32 or win64" >&2; return 1 ;;
    esac
    export WINEPREFIX="$1/wineprefix$wine_env_suffix"
    export WINEARCH="${2:-win32}"
    export WINEDEBUG=-all
    # No Mono or Gecko installer dialogs when the prefix is created. A run
    # with simulated devices puts the stand-ins before these (wine-run.sh).
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    WINE_ENV_LOG="$1/wine-env$wine_env_suffix.log"
    : >"$WINE_ENV_LOG"

    if [ -z "$QV_KEEP_DISPLAY" ] || [ -z "$DISPLAY" ]; then
        # -displayfd picks a free display number and writes it to fd 3.
        display_file="$1/xvfb$wine_env_suffix.display"
        : >"$display_file"
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
            3>"$display_file" >>"$WINE_ENV_LOG" 2>&1 &
        WINE_ENV_XVFB="$WINE_ENV_XVFB $!"
        i=0
        display_number=""
        while [ -z "$display_number" ] && [ $i -lt 200 ]; do
            sleep 0.05
            display_number=$(tr -dc 0-9 <"$display_file")
            i=$((i + 1))
        done
        # Without a display no window test can pass, and a prefix started
        # without one keeps a desktop that cannot make windows: stop here.
        if [ -z "$display_number" ]; then
            echo "wine_env_start: Xvfb gave no display within 10 s; see $WINE_ENV_LOG" >&2
            return 1
        fi
        export DISPLAY=":$display_number"
    fi
    WINE_ENV_WIDTHS="$WINE_ENV_WIDTHS $WINEARCH"

    wineserver -p >>"$WINE_ENV_LOG" 2>&1
    # The first program of a fresh server starts Wine's own services, which
    # keep the standard handles they inherit: give them a file, not a pipe.
    wineboot -i >>"$WINE_ENV_LOG" 2>&1 </dev/null
    printf 'export WINEPREFIX="%s" WINEARCH=%s DISPLAY="%s" WINEDEBUG=-all WINEDLLOVERRIDES="%s"\n' \
        "$WINEPREFIX" "$WINEARCH" "$DISPLAY" "$WINEDLLOVERRIDES" >"$WINEPREFIX.env"
}

wine_env_stop() {
    for width in $WINE_ENV_WIDTHS; do
        suffix=""
        [ "$width" = win64 ] && suffix=64
        rm -f "$WINE_ENV_BUILD/wineprefix$suffix.env"
        WINEPREFIX="$WINE_ENV_BUILD/wineprefix$suffix" wineserver -k >/dev/null 2>&1 || true
    done
    WINE_ENV_WIDTHS=""
    for pid in $WINE_ENV_XVFB; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    WINE_ENV_XVFB=""
}

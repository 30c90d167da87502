# Sourced by the build and test scripts: a private Wine prefix under the
# build folder, an Xvfb display and a persistent wineserver, and a function
# that ends all of them again.
#   wine_env_start BUILD_DIR    wine_env_stop

wine_env_start() {
    export WINEPREFIX="$1/wineprefix"
    export WINEARCH=win32
    export WINEDEBUG=-all
    # No Mono or Gecko installer dialogs when the prefix is created.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    WINE_ENV_LOG="$1/wine-env.log"
    : >"$WINE_ENV_LOG"

    if [ -z "$QV_KEEP_DISPLAY" ] || [ -z "$DISPLAY" ]; then
        # -displayfd picks a free display number and writes it to fd 3.
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
            3>"$1/xvfb.display" >>"$WINE_ENV_LOG" 2>&1 &
        WINE_ENV_XVFB=$!
        i=0
        WINE_ENV_DISPLAY=""
        while [ -z "$WINE_ENV_DISPLAY" ] && [ $i -lt 200 ]; do
            sleep 0.05
            WINE_ENV_DISPLAY=$(tr -dc 0-9 <"$1/xvfb.display")
            i=$((i + 1))
        done
        export DISPLAY=":$WINE_ENV_DISPLAY"
    fi

    wineserver -p >>"$WINE_ENV_LOG" 2>&1
    # The first program of a fresh server starts Wine's own services, which
    # keep the standard handles they inherit: give them a file, not a pipe.
    wineboot -i >>"$WINE_ENV_LOG" 2>&1 </dev/null
}

wine_env_stop() {
    if [ -n "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1 || true
    fi
    if [ -n "$WINE_ENV_XVFB" ]; then
        kill "$WINE_ENV_XVFB" 2>/dev/null || true
        wait "$WINE_ENV_XVFB" 2>/dev/null || true
        WINE_ENV_XVFB=""
    fi
}

# Wine for the Windows build, sourced by scripts/wine-run and
# scripts/test-windows: the project's own prefix, quiet settings, and a
# wineserver that never holds a caller's output open.
#
# Wine starts its system services (services.exe, winedevice.exe, ...) from the
# first program of a session, and they inherit that program's standard
# streams: a pipe read by ctest or by `| less` then stays open until the
# session ends. So a session is started here with a server and services that
# have their streams closed, before any program of ours runs.

RPTSCAN_WINE=/usr/lib/wine/wine64

# wine_env PREFIX: the settings every Wine call here runs with.
wine_env() {
    export WINEPREFIX="$1"
    export WINEDEBUG=-all
    # No desktop menu entries; no Mono or Gecko (nothing here needs .NET or HTML).
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
}

# The window tests' program, whose windows Wine leaves unmanaged.
RPTSCAN_WINDOW_TESTS=rptscan_app_win32_tests.exe

# wine_prefix: makes $WINEPREFIX on first use, with what the native window
# needs (wine_desktop_setup). Several callers may start at once (parallel
# test discovery): one makes it, the others wait.
wine_prefix() {
    [[ -f "$WINEPREFIX/system.reg" && -f "$WINEPREFIX/.rptscan-desktop" ]] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
            "$RPTSCAN_WINE" wineboot -i </dev/null >/dev/null 2>&1
            wineserver -w
        fi
        if [[ ! -f "$WINEPREFIX/.rptscan-desktop" ]]; then
            wine_desktop_setup
            touch "$WINEPREFIX/.rptscan-desktop"
        fi
    ) 9>"$WINEPREFIX.lock"
}

# wine_desktop_setup: Tahoma, the window's font, which Wine does not load by
# itself (Debian's fonts-wine has it); and the window tests' own windows
# left unmanaged, so that hiding or closing one does not wait 2 s for a
# window manager that a virtual X server does not have.
wine_desktop_setup() {
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
        "$WINEPREFIX/drive_c/windows/Fonts/"
    "$RPTSCAN_WINE" reg add \
        "HKCU\\Software\\Wine\\AppDefaults\\$RPTSCAN_WINDOW_TESTS\\X11 Driver" \
        /v Managed /d N /f </dev/null >/dev/null 2>&1
    wineserver -w
}

# wine_services: starts the session's services with closed streams.
wine_services() {
    "$RPTSCAN_WINE" wineboot </dev/null >/dev/null 2>&1
}

# wine_session_for_a_while: a detached server that ends a few seconds after
# its last program, with its services; nothing when a server already runs.
wine_session_for_a_while() {
    if setsid wineserver -p3 </dev/null >/dev/null 2>&1; then
        wine_services
    fi
}

# wine_session_start: a detached server that stays until wine_session_stop;
# sets RPTSCAN_WINESERVER_PID. With a display, the desktop stays open too
# (wine_desktop_keeper).
wine_session_start() {
    setsid wineserver -f -p </dev/null >/dev/null 2>&1 &
    RPTSCAN_WINESERVER_PID=$!
    wine_services
    if [[ -n "${DISPLAY:-}" ]]; then wine_desktop_keeper; fi
}

# wine_desktop_keeper: Wine's desktop process (explorer.exe /desktop) closes
# a second after the last program using the desktop has ended, and the next
# program that opens a window starts a new one, which holds that program's
# standard streams open: under ctest every window test would wait a second
# longer for it. A minimised Notepad, started with closed streams, keeps the
# desktop open until the session ends.
wine_desktop_keeper() {
    "$RPTSCAN_WINE" start /min notepad.exe </dev/null >/dev/null 2>&1
}

# wine_session_stop: ends the server started by wine_session_start and every
# program of its session.
wine_session_stop() {
    if [[ -n "${RPTSCAN_WINESERVER_PID:-}" ]]; then
        kill -INT "$RPTSCAN_WINESERVER_PID" 2>/dev/null || true
        wait "$RPTSCAN_WINESERVER_PID" 2>/dev/null || true
        RPTSCAN_WINESERVER_PID=
    fi
}


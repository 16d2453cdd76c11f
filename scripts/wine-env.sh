# Sourced by the scripts that run the Windows build's programs: sets `wine` (wine64 on the PATH, or
# Debian's /usr/lib/wine/wine64) and quiets Wine's own messages; wine_new_prefix makes a new Wine
# prefix that goes when the script exits.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || { echo "$0: Wine (wine64) is not installed" >&2; exit 1; }
export WINEDEBUG=${WINEDEBUG:--all}

wine_new_prefix() {
    WINEPREFIX=$(mktemp -d)
    export WINEPREFIX
    # The prefix goes once its wineserver has ended (it writes the prefix while it shuts down).
    trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null; "$(dirname "$wine")/wineserver" -w 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
}

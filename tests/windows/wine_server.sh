#!/bin/sh
# The Wine prefix of a test run and one Wine server for the whole run:
#   wine_server.sh start | stop     (WINEPREFIX names the prefix)
# Left to itself (Debian starts it with -p0), Wine's server shuts down the moment no program
# runs: it stops the prefix's services, takes no new program and exits seconds later; a program
# that comes then waits for it to go (and gives up if that takes too long), and starts a server
# and the services anew. One server that persists from the first test to the last, with its
# services started here, spares every start that.
set -eu
log="$WINEPREFIX/wineserver.log"
case "${1:-}" in
start)
    # A server left by an earlier run that was stopped halfway.
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w
    fi
    wineboot --init
    # Until wineboot's server and the services it started are gone, the registry written out.
    wineserver -w
    # The server and the services keep the standard streams they start with while they run:
    # not the test's, whose end they would hold up, nor a program's under test.
    wineserver -p </dev/null >/dev/null 2>>"$log"
    wineboot </dev/null >/dev/null 2>>"$log"
    ;;
stop)
    wineserver -k 2>/dev/null || true
    wineserver -w
    ;;
*)
    echo "usage: wine_server.sh start|stop" >&2
    exit 2
    ;;
esac

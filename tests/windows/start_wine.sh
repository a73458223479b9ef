#!/bin/sh
# Readies wine for the tests that follow. Whatever wine starts on its first use (its server and
# the session's service processes) lives on after the program that started it; started by a
# test, it would hold that test's output open and CTest would wait on it. So everything is
# started here, with no stream of any test, and the server kept up until it has been idle for
# five minutes.
quiet() { "$@" >/dev/null 2>&1 </dev/null; }
quiet wine wineboot -i || exit 1  # makes the configuration on a first run
# The server now up goes away a few idle seconds after its last program: replace it with a
# persistent one, then start the session's services under that one.
quiet wineserver -k
quiet wineserver -w
quiet wineserver -p300 || exit 1
quiet wine wineboot || exit 1

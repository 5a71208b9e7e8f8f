#!/bin/sh
# usage: check_symbolized.sh PROBE — runs the probe, which the sanitizer must
# stop, and fails unless its report names the faulty function and line.
set -u
report=$(ASAN_OPTIONS=abort_on_error=0 "$1" 2>&1)
status=$?
[ "$status" != 0 ] || { echo "FAIL: the probe's fault went unreported"; exit 1; }
case "$report" in
  *"ReadPastTheEnd("*"symbolized_probe.cpp:10:"*) echo "sanitizer report symbolized" ;;
  *) echo "FAIL: the sanitizer report names no function and line:"; echo "$report"; exit 1 ;;
esac

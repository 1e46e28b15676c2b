#!/bin/sh
# SPDX-License-Identifier: MIT
# The qdiocapture program as users run it: exit statuses and messages for what
# cannot work, and Ctrl-C ending a capture with a complete file that sigrok-cli
# reads; the file kept whole or untouched whatever ends the run. Arguments: the
# program, sigrok-cli (or "" when absent), a scratch folder, and a VISA library
# whose module stops answering after QD_STALL_AFTER_READS block reads.
set -u
program=$1
sigrok=$2
scratch=$3
stalling=$4
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Each row: expected exit status | a part of standard error | arguments.
while IFS='|' read -r status message arguments; do
  [ -z "$status" ] && continue
  # shellcheck disable=SC2086 # the arguments are split on purpose
  eval "set -- $arguments"
  "$program" "$@" >"$scratch/out" 2>"$scratch/err"
  got=$?
  [ "$got" -eq "$status" ] || fail "qdiocapture $arguments: exit $got, not $status"
  grep -qF -- "$message" "$scratch/err" || fail "qdiocapture $arguments: no '$message' in: $(cat "$scratch/err")"
done <<ROWS
2|unknown option '--bogus'|--bogus -o x.vcd
2|stray argument 'extra'|--simulate -o x.vcd extra
2|up to 31536000 (a year)|--simulate --duration 1e9 -o x.vcd
2|no output file|--simulate
2|exclude each other|--simulate --duration 1 --samples 3 -o x.vcd
1|cannot write '/nonexistent/x.vcd'|--simulate -o /nonexistent/x.vcd
1|cannot connect to VXI0::99::INSTR|--simulate --resource VXI0::99::INSTR -o $scratch/a.vcd
1|/nonexistent/rack.json|--simulate=/nonexistent/rack.json -o $scratch/a.vcd
1|No usable VISA library|--visa-library /nonexistent/libvisa.so -o $scratch/a.vcd
0|2000 samples in|--simulate --samples 2000 --ports 2,0 -o $scratch/a.csv
0|5 samples in|--simulate --readiness=immediate --samples 5 -o $scratch/immediate.vcd
2|--readiness 'fast': not immediate or paced|--simulate --readiness fast -o x.vcd
ROWS

if [ "$(head -n 1 "$scratch/a.csv")" != "time_us,port0,port2" ]; then
  fail "CSV header: $(head -n 1 "$scratch/a.csv")"
fi
# Decimal numbers that Python reads as such, and the last row at the capture's end.
if ! /usr/bin/python3 - "$scratch/a.csv" <<'PYTHON'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert rows and all(0 <= int(row["port0"]) <= 255 and 0 <= int(row["port2"]) <= 255 for row in rows), rows[:3]
times = [int(row["time_us"]) for row in rows]
assert times == sorted(times) and times[0] == 0 and times[-1] > 0, times
PYTHON
then fail "CSV not read as numbers by Python: $(head -n 3 "$scratch/a.csv")"; fi

# Without a VISA library the reason is the report of the libraries tried, not a status text first.
"$program" --visa-library /nonexistent/libvisa.so -o "$scratch/none.vcd" 2>"$scratch/err"
if grep -q "Unknown Error\|0xBFFF0000" "$scratch/err"; then fail "no library: a status text before the reason: $(cat "$scratch/err")"; fi

# "-o -": the file on standard output, the messages on standard error.
"$program" --simulate --samples 5 --ports 4 -o - >"$scratch/stdout.vcd" 2>"$scratch/err" || fail "-o -: $(cat "$scratch/err")"
grep -q '^\$enddefinitions \$end$' "$scratch/stdout.vcd" || fail "-o -: no VCD on standard output"
grep -q "written to standard output" "$scratch/err" || fail "-o -: $(cat "$scratch/err")"
[ ! -e ./- ] || fail "-o -: a file named '-' was written"

# ended_by SIGNAL SECONDS FILE: an endless capture of ports 4 and 5 into FILE, sent
# SIGNAL after SECONDS; its exit status in $got, its messages in $scratch/err.
ended_by() {
  "$program" --simulate --resource VXI0::32::INSTR --ports 4,5 -o "$3" 2>"$scratch/err" &
  pid=$!
  sleep "$2"
  kill -"$1" "$pid"
  wait "$pid" 2>/dev/null
  got=$?
}

# Ctrl-C in the middle of an endless capture: exit 0, the whole file written.
ended_by INT 0.5 "$scratch/stopped.vcd"
[ "$got" -eq 0 ] || fail "Ctrl-C: exit $got: $(cat "$scratch/err")"
grep -q "samples in" "$scratch/err" || fail "Ctrl-C: no summary in: $(cat "$scratch/err")"
grep -q '^\$enddefinitions \$end$' "$scratch/stopped.vcd" || fail "Ctrl-C: the VCD has no definitions"
grep -q '^\$dumpvars$' "$scratch/stopped.vcd" || fail "Ctrl-C: the VCD has no first sample"
if [ -n "$sigrok" ]; then
  "$sigrok" -I vcd -i "$scratch/stopped.vcd" -O csv >"$scratch/sigrok.csv" 2>&1 || fail "sigrok-cli refused the file"
  grep -q '^; Channels (16/16): ch32, ch33' "$scratch/sigrok.csv" || fail "sigrok-cli: $(head -n 5 "$scratch/sigrok.csv")"
fi

# readable CASE FILE [MICROSECONDS]: sigrok-cli reads FILE as a VCD of ports 4 and
# 5 that lasts more than MICROSECONDS (default 1000, one sample each).
readable() {
  [ -z "$sigrok" ] && return 0
  "$sigrok" -I vcd -i "$2" -O csv >"$scratch/sigrok.csv" 2>&1 || fail "$1: sigrok-cli refused the file"
  grep -q '^; Channels (16/16): ch32, ch33' "$scratch/sigrok.csv" || fail "$1: sigrok-cli: $(head -n 5 "$scratch/sigrok.csv")"
  [ "$(grep -c '^[01]' "$scratch/sigrok.csv")" -gt "${3:-1000}" ] || fail "$1: sigrok-cli found next to no samples"
}

# A run that fails before capturing leaves an existing file as it was, and no .partial file.
echo "an earlier capture" >"$scratch/kept.vcd"
"$program" --simulate --resource VXI0::99::INSTR -o "$scratch/kept.vcd" 2>"$scratch/err"
[ "$(cat "$scratch/kept.vcd")" = "an earlier capture" ] || fail "a failed connection changed the existing file"
[ ! -e "$scratch/kept.vcd.partial" ] || fail "a failed connection left kept.vcd.partial"

# SIGHUP (the terminal closed) ends a capture as Ctrl-C does.
ended_by HUP 0.5 "$scratch/hangup.vcd"
[ "$got" -eq 0 ] || fail "SIGHUP: exit $got: $(cat "$scratch/err")"
[ ! -e "$scratch/hangup.vcd.partial" ] || fail "SIGHUP: the .partial file was left"
readable SIGHUP "$scratch/hangup.vcd"

# SIGKILL cannot be caught: the existing file stays as it was, and the .partial
# file, flushed at least once a second, is a prefix that sigrok-cli reads.
echo "an earlier capture" >"$scratch/killed.vcd"
ended_by KILL 1.5 "$scratch/killed.vcd"
[ "$(cat "$scratch/killed.vcd")" = "an earlier capture" ] || fail "SIGKILL: the existing file changed"
grep -q '^\$dumpvars$' "$scratch/killed.vcd.partial" || fail "SIGKILL: no first sample in killed.vcd.partial"
readable SIGKILL "$scratch/killed.vcd.partial"

# A module that stops answering ends the capture within --timeout, with what was captured.
QD_STALL_AFTER_READS=3000 "$program" --visa-library "$stalling" --resource VXI0::24::INSTR --ports 4,5 --timeout 1 \
  -o "$scratch/stalled.vcd" 2>"$scratch/err" &
pid=$!
waited=0
while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
if kill -0 "$pid" 2>/dev/null; then
  fail "a module that stopped answering held qdiocapture for 10 s"
  kill -KILL "$pid"
fi
wait "$pid"
got=$?
[ "$got" -eq 1 ] || fail "stalled module: exit $got, not 1: $(cat "$scratch/err")"
grep -qF "the module stopped answering: no sample for 1 s; the file holds every sample until then" "$scratch/err" ||
  fail "stalled module: $(cat "$scratch/err")"
grep -qF "3000 samples in" "$scratch/err" || fail "stalled module: not every sample kept: $(cat "$scratch/err")"
readable "stalled module" "$scratch/stalled.vcd" 0

# The trace's reader goes away in the middle: the program goes on and ends as
# usual (no SIGPIPE), and says how many rows of its trace were lost.
mkfifo "$scratch/trace.fifo"
head -c 2000 "$scratch/trace.fifo" >/dev/null &
reader=$!
QDIO_TRACE="$scratch/trace.fifo" "$program" --simulate --samples 20000 --ports 4 -o "$scratch/traced.vcd" 2>"$scratch/err"
got=$?
[ "$got" -eq 0 ] || fail "a trace reader that went away: exit $got: $(cat "$scratch/err")"
grep -q "trace rows did not reach $scratch/trace.fifo: Broken pipe" "$scratch/err" ||
  fail "a trace reader that went away: $(cat "$scratch/err")"
wait "$reader"

# A FIFO nobody reads: the program never waits for a reader, and says at its end
# what the trace lost.
mkfifo "$scratch/unread.fifo"
QDIO_TRACE="$scratch/unread.fifo" timeout 30 "$program" --simulate --samples 2000 --ports 4 -o "$scratch/unread.vcd" \
  2>"$scratch/err"
got=$?
[ "$got" -eq 0 ] || fail "a trace FIFO without a reader: exit $got: $(cat "$scratch/err")"
grep -q "trace rows did not reach $scratch/unread.fifo: it never had a reader" "$scratch/err" ||
  fail "a trace FIFO without a reader: $(cat "$scratch/err")"
rm -f "$scratch/trace.fifo" "$scratch/unread.fifo"  # nothing left that a later reader would wait on

# The counter the simulator drives on port 4 of the module at 32 (one step a
# millisecond), read back by sigrok-cli: the value never steps back, and what it
# counted from its first change to its last agrees with the time between them.
# A thread of a busy machine can be held up for milliseconds between samples, so
# a change may be seen late and steps may be merged, within that slack.
if [ -n "$sigrok" ]; then
  "$program" --simulate --resource VXI0::32::INSTR --ports 4 --duration 0.05 -o "$scratch/counter.vcd" \
    2>"$scratch/err" || fail "counter capture: $(cat "$scratch/err")"
  "$sigrok" -I vcd -i "$scratch/counter.vcd" -O csv >"$scratch/counter.csv" 2>&1 || fail "sigrok-cli refused the counter"
  verdict=$(awk -F, '
    /^[01]/ {
      value = 0
      for (bit = 0; bit < 8; bit++) value += $(bit + 1) * 2 ^ bit
      if (row > 0 && value != last) {
        step = (value - last + 256) % 256
        if (step > 128) backwards++
        if (changes > 0) counted += step
        else firstChange = row
        lastChange = row
        changes++
      }
      last = value; row++
    }
    END {
      elapsedMs = (lastChange - firstChange) / 1000
      slack = 3 + elapsedMs / 10
      off = counted - elapsedMs; if (off < 0) off = -off
      if (changes < 5 || backwards > 0 || off > slack)
        printf "%d changes in %d samples, %d backwards, %d counted in %.1f ms\n", changes, row, backwards, counted, elapsedMs
      else print "ok"
    }
  ' "$scratch/counter.csv")
  [ "$verdict" = ok ] || fail "sigrok-cli reading of the counter: $verdict"
fi

[ "$failures" -eq 0 ] && echo "qdiocapture: every case passed"
exit "$failures"

#!/usr/bin/env bash
# tav-site run by hand (no Slurm) and asked to end, as `timeout`, a service manager or a container's
# stop asks it, with a signal to tav-site alone: the run ends by that signal (so the task is to be
# requeued and resumed), and nothing of it goes on holding the report. Then as a batch system ends a
# job, with SIGTERM to every process of the run at once, its virtual display among them: the display
# that went with the request is no lost display.
#
#   tav_site_signal_test.sh TAV_FASTCLOCK CLUSTER_SCRIPTS_FOLDER
set -uo pipefail

program=$(realpath "$1")
scripts=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
for command in xvfb-run xauth python3; do
  command -v "$command" >/dev/null || { echo "SKIP: $command is missing"; exit 77; }
done

faults=0
fail() {
  echo "FAIL: $*"
  faults=$((faults + 1))
}
state=$(mktemp -d "${TMPDIR:-/tmp}/tav-site-signal-test.XXXXXX")
server_pid=
finish() {
  trap - EXIT
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; }
  rm -rf "$state"
}
trap finish EXIT

# The processes of the run: those whose command line or environment name the test's folder, but for
# the test's own and its page server. Asked from / so that the probe's own environment does not name it.
processes_of_the_run() {
  (cd / && python3 -c '
import os, sys
state = sys.argv[1].encode()
for pid in filter(str.isdigit, os.listdir("/proc")):
    if int(pid) in (os.getpid(), os.getppid(), int(sys.argv[2])):
        continue
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f: cmdline = f.read()
        with open("/proc/%s/environ" % pid, "rb") as f: environ = f.read()
    except OSError:
        continue
    if (state in cmdline or state in environ) and b"loopback_pages.py" not in cmdline:
        print(pid, cmdline.replace(b"\0", b" ").decode(errors="replace"))
' "$state" "$$")
}

lines_of() { if [ -f "$1" ]; then grep -c '' "$1"; else echo 0; fi; }

cd "$state" || exit 1
mkdir reports work
python3 "$here/loopback_pages.py" "$state/port" & server_pid=$!
for _ in $(seq 100); do [ -s port ] && break; sleep 0.1; done
[ -s port ] || { echo "FAIL: the page server did not start"; exit 1; }
port=$(cat port)
for i in 1 2 3 4 5 6; do printf 'http://127.0.0.1:%s/p%s/\r\n' "$port" "$i"; done >web.txt
printf 'signal.test\n' >sites.txt

for case in TERM HUP ALL; do
  signal=$case
  [ "$case" != ALL ] || signal=TERM
  rm -rf reports/* work/*
  # A wait of 2 s a page: the run is far from its end when the signal comes.
  TMPDIR=$state TAV=$program TAV_TEST_CLOCK_SPEED=10 TAV_TEST_END_PAGE_URL="http://127.0.0.1:$port/end" \
    bash "$scripts/tav-site" --line 1 sites.txt web.txt reports work >"log.$case" 2>&1 &
  site_pid=$!
  for _ in $(seq 300); do [ "$(lines_of reports/signal.test.csv)" -ge 2 ] && break; sleep 0.1; done
  if [ "$case" = ALL ]; then
    # tav-site, its display and TAV: its children, the display first, as their pids come.
    kill -s TERM "$site_pid" $(pgrep -P "$site_pid")
  else
    kill -s "$signal" "$site_pid"
  fi
  wait "$site_pid"
  status=$?
  [ "$status" = 75 ] || fail "SIG$case: tav-site ended with $status, not 75: $(cat "log.$case")"
  grep -q "TAV was ended by signal $(kill -l "$signal") (status $((128 + $(kill -l "$signal"))))" "log.$case" ||
    fail "SIG$case: the log does not say that TAV was ended by it: $(cat "log.$case")"
  ! grep -q 'display was lost' "log.$case" || fail "SIG$case: a display lost was told: $(cat "log.$case")"
  [ -z "$(ls -d "$state"/tav-site.* 2>/dev/null)" ] || fail "SIG$case: the run's temporary folder was left"
  left=
  for _ in $(seq 100); do
    left=$(processes_of_the_run)
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || fail "SIG$case: still running after tav-site ended: $left"
  rows=$(lines_of reports/signal.test.csv)
  [ "$rows" -lt 7 ] || fail "SIG$case: the run was not ended early ($rows lines in the report)"
  # What is left of the run would hold the report for the next signal's run.
  for pid in $(processes_of_the_run | cut -d ' ' -f 1); do kill -9 "$pid" 2>/dev/null; done
done

[ "$faults" = 0 ] && echo "PASS" || exit 1

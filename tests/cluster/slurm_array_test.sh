#!/usr/bin/env bash
# Many sites as one Slurm array job, on a one-node cluster on 127.0.0.1 that the test starts from
# nothing: six sites, three at a time, over a list of pages on a loopback server of the test, with the
# fast-clock program. One task's program is killed with SIGKILL in the middle of its run and another
# task is requeued by hand; both must be requeued and end with a complete report. A site whose list is
# missing must fail once, not be retried, and say why. At the end no process or file of the test may be
# left.
#
#   slurm_array_test.sh TAV_FASTCLOCK CLUSTER_SCRIPTS_FOLDER
set -uo pipefail

program=$(realpath "$1")
scripts=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=one_node_slurm.sh
. "$here/one_node_slurm.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the one-node cluster needs root (munged runs as its own user)"
  exit 77
fi
for command in munged slurmctld slurmd sbatch scontrol squeue xvfb-run xauth python3; do
  command -v "$command" >/dev/null || { echo "FAIL: $command is missing (scripts/install-deps cluster)"; exit 1; }
done

faults=0
fail() {
  echo "FAIL: $*"
  faults=$((faults + 1))
}
state=$(mktemp -d "${TMPDIR:-/tmp}/tav-cluster-test.XXXXXX")
server_pid=

# Whatever happens: every job cancelled, every daemon ended by its pid, then nothing of the test left.
finish() {
  local status=$?
  trap - EXIT INT TERM
  slurm_stop
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  unset SLURM_CONF TMPDIR
  cd / || true
  local leftover
  leftover=$(printf '%s' "$state" | python3 -c '
import os, sys
state = sys.stdin.read().encode()
for pid in filter(str.isdigit, os.listdir("/proc")):
    if int(pid) in (os.getpid(), os.getppid()):
        continue
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f: cmdline = f.read()
        with open("/proc/%s/environ" % pid, "rb") as f: environ = f.read()
    except OSError:
        continue
    if state in cmdline or state in environ:
        print(pid, cmdline.replace(b"\0", b" ").decode(errors="replace"))
')
  if [ -n "$leftover" ]; then
    fail "processes of the test were left: $leftover"
    for pid in $(printf '%s\n' "$leftover" | cut -d' ' -f1); do kill -KILL "$pid" 2>/dev/null; done
  fi
  rm -rf "$state"
  [ ! -e "$state" ] || fail "the test's folder $state could not be removed"
  if [ "$status" -eq 0 ] && [ "$faults" -eq 0 ]; then
    echo "PASS: the array job ran every site to its end"
    exit 0
  fi
  echo "$faults faults"
  exit 1
}
trap finish EXIT
trap 'exit 1' INT TERM

# ---- The pages, the lists and the cluster ----

python3 "$here/loopback_pages.py" "$state/port" &
server_pid=$!
wait_for 20 test -s "$state/port" || { fail "the page server did not start"; exit 1; }
port=$(cat "$state/port")

run=$state/run
mkdir -p "$run/reports" "$run/work" "$state/tmp"
for ((i = 1; i <= 24; i++)); do printf 'http://127.0.0.1:%s/p%s?u=\r\n' "$port" "$i"; done >"$run/web.txt"
# The fifth and sixth are sites no file name may hold as they are.
sites=(a.test b.test c.test d.test ../up.test "пример.рф")
printf '%s\n' "${sites[@]}" >"$run/sites.txt"
# Where each report must be: every byte but letters, digits, "_", "-" and an inner "." as %XX.
names=(a.test b.test c.test d.test %2E.%2Fup.test %D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84)

slurm_start "$state" || { fail "the cluster did not come up"; exit 1; }

# A second of a wait for every page (twenty times the clock), the end page on the test's server, and
# every temporary file of the tasks and their displays in the test's folder.
export TAV=$program TAV_SITE=$scripts/tav-site TAV_TEST_CLOCK_SPEED=20
export TAV_TEST_END_PAGE_URL=http://127.0.0.1:$port/end TMPDIR=$state/tmp
unset XDG_RUNTIME_DIR DISPLAY XAUTHORITY
cd "$run" || exit 1
job=$(sbatch --parsable --array=1-6%3 "$scripts/tav-sites.sbatch" sites.txt web.txt reports work) ||
  { fail "sbatch refused the array job"; exit 1; }
missing=$(sbatch --parsable --array=1 "$scripts/tav-sites.sbatch" sites.txt missing/web.txt reports work) ||
  { fail "sbatch refused the job with a missing list"; exit 1; }
echo "array job $job, job with a missing list $missing"

rows() { local n; n=$(cat "$run/reports/$1.csv" 2>/dev/null | wc -l); echo "${n:-0}"; }
# The pid of the program running in a site's working folder.
program_in() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$program" ] &&
      [ "$(readlink "$proc/cwd" 2>/dev/null)" = "$run/work/$1" ] && { echo "${proc#/proc/}"; return 0; }
  done
  return 1
}

# Site 2's program killed after a few pages, site 3 requeued by hand after a few pages.
killed='' requeued=''
end=$((SECONDS + 180))
while { [ -z "$killed" ] || [ -z "$requeued" ]; } && [ $SECONDS -lt $end ]; do
  if [ -z "$killed" ] && [ "$(rows b.test)" -ge 6 ] && pid=$(program_in b.test); then
    kill -KILL "$pid" && killed=$pid && echo "killed the program of b.test ($pid) at $(rows b.test) rows"
  fi
  if [ -z "$requeued" ] && [ "$(rows c.test)" -ge 6 ]; then
    scontrol requeue "${job}_3" && requeued=yes && echo "requeued c.test at $(rows c.test) rows"
  fi
  sleep 0.2
done
[ -n "$killed" ] || fail "site 2's program was not found running"

# A second run of a site whose first run still writes its report (as a task requeued while its old
# run lives on) stops at start, and the wrapper asks for a retry.
if program_in a.test >/dev/null; then
  "$TAV_SITE" --line 1 sites.txt web.txt reports work-beside \
    >"$state/beside.log" 2>&1
  status=$?
  if program_in a.test >/dev/null; then
    [ "$status" = 75 ] && grep -q 'another TAV is already writing to it' "$state/beside.log" ||
      fail "a second run beside a live one ended with $status: $(cat "$state/beside.log")"
  fi
  rm -rf work-beside "$state/beside.log"
else
  fail "site 1's program was not found running"
fi
[ -n "$requeued" ] || fail "site 3 could not be requeued"

wait_for 420 sh -c "[ -z \"\$(squeue -h -j $job,$missing -o %i)\" ]" || fail "the jobs did not end in time"

# ---- What Slurm says ----

task_field() {  # JOB TASK FIELD
  scontrol -o show job "$1" | grep -E "(^| )ArrayTaskId=$2( |$)" | tr ' ' '\n' | sed -n "s/^$3=//p" | head -n 1
}
for task in 1 2 3 4 5 6; do
  state_of=$(task_field "$job" "$task" JobState)
  restarts=$(task_field "$job" "$task" Restarts)
  exit_code=$(task_field "$job" "$task" ExitCode)
  expected=0
  [ "$task" -eq 2 ] || [ "$task" -eq 3 ] && expected=1
  echo "task $task (${sites[task - 1]}): $state_of, exit $exit_code, $restarts restarts"
  [ "$state_of" = COMPLETED ] && [ "$exit_code" = 0:0 ] || fail "task $task is $state_of with exit $exit_code"
  [ "$restarts" = "$expected" ] || fail "task $task was restarted $restarts times, not $expected"
done
grep -q 'signal 9 (status 137); to be requeued' "$run/tav-sites-${job}_2.log" ||
  fail "the log of task 2 does not say it was killed and requeued: $(cat "$run/tav-sites-${job}_2.log")"

state_of=$(task_field "$missing" 1 JobState)
restarts=$(task_field "$missing" 1 Restarts)
exit_code=$(task_field "$missing" 1 ExitCode)
comment=$(scontrol show job "$missing" | sed -n 's/^ *Comment=//p')
echo "the missing list: $state_of, exit $exit_code, $restarts restarts, comment: $comment"
[ "$state_of" = FAILED ] && [ "$exit_code" = 2:0 ] && [ "$restarts" = 0 ] ||
  fail "the job with a missing list is $state_of with exit $exit_code after $restarts restarts"
[[ $comment == *'the list "missing/web.txt" is missing'* ]] || fail "its comment does not say why: $comment"
[ "$(grep -c 'tav-site: line 1' "$run/tav-sites-${missing}_1.log")" = 0 ] ||
  fail "TAV was started over a missing list"

# ---- The reports ----

for i in "${!sites[@]}"; do
  python3 "$here/check_report.py" "$run/reports/${names[i]}.csv" "$run/web.txt" "${sites[i]}" ||
    fail "the report of ${sites[i]} is not complete"
done
expected_files=$(printf '%s.csv\n' "${names[@]}" | LC_ALL=C sort)
[ "$(cd reports && ls -A | LC_ALL=C sort)" = "$expected_files" ] ||
  fail "the report folder holds: $(ls -A reports)"
[ "$(ls -A "$run" | LC_ALL=C sort | tr '\n' ' ')" = "reports sites.txt tav-sites-${job}_1.log tav-sites-${job}_2.log \
tav-sites-${job}_3.log tav-sites-${job}_4.log tav-sites-${job}_5.log tav-sites-${job}_6.log \
tav-sites-${missing}_1.log web.txt work " ] || fail "files outside the report and working folders: $(ls -A "$run")"
[ "$(ls -A "$state" | LC_ALL=C sort | tr '\n' ' ')" = "log munge port run slurm tmp " ] ||
  fail "files beside the run's folder: $(ls -A "$state")"

#!/usr/bin/env bash
# Many sites as one Slurm array job, on a one-node cluster on 127.0.0.1 that the test starts from
# nothing: nine lines of a sites file, three tasks at a time, over a list of pages on a loopback server
# of the test, with the fast-clock program. One task's program is killed with SIGKILL in the middle of
# its run and another task is requeued by hand; both must be requeued and end with a complete report.
# A third is cancelled with scancel and must say so. A blank line is no site, and a site written with
# its scheme fails before a folder is made for it. Each task's Comment is its own, in scontrol and in
# the accounting database (sacct), where each requeue is a run of its own. A site whose list is
# missing must fail once, not be retried, and say why. The job's reports are then merged into one page
# and a summary by one command. At the end no process or file of the test may be left.
#
#   slurm_array_test.sh TAV_FASTCLOCK CLUSTER_SCRIPTS_FOLDER
set -uo pipefail

program=$(realpath "$1")
scripts=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=one_node_slurm.sh
. "$here/one_node_slurm.sh"

missing=$(slurm_missing | tr '\n' ' ')
[ -z "$missing" ] || { echo "SKIP: Slurm's commands are missing: ${missing}(scripts/install-deps cluster)"; exit 77; }
for command in xvfb-run xauth python3; do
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
# The fifth and sixth are sites no file name may hold as they are; the seventh line is blank, the
# eighth a site written with its scheme, the ninth a site whose task is cancelled.
sites=(a.test b.test c.test d.test ../up.test "пример.рф" "" http://d.test e.test)
printf '%s\n' "${sites[@]}" >"$run/sites.txt"
# Where each report of a site run to its end must be: every byte but letters, digits, "_", "-" and an
# inner "." as %XX.
names=(a.test b.test c.test d.test %2E.%2Fup.test %D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84)

slurm_start "$scripts" "$state" || { fail "the cluster did not come up"; exit 1; }

# A second of a wait for every page (twenty times the clock), the end page on the test's server, and
# every temporary file of the tasks and their displays in the test's folder.
export TAV=$program TAV_SITE=$scripts/tav-site TAV_TEST_CLOCK_SPEED=20
export TAV_TEST_END_PAGE_URL=http://127.0.0.1:$port/end TMPDIR=$state/tmp
unset XDG_RUNTIME_DIR DISPLAY XAUTHORITY
cd "$run" || exit 1
job=$(sbatch --parsable --array=1-9%3 "$scripts/tav-sites.sbatch" sites.txt web.txt reports work) ||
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

# A second run of a site whose first run still writes its report (as a task requeued while its old
# run lives on) stops at start, and the wrapper asks for a retry.
if wait_for 120 program_in a.test; then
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
# Site 2's program killed after a few pages, site 3 requeued by hand after a few pages, and site 9
# cancelled after a few pages (later, by the throttle).
killed='' requeued='' cancelled=''
end=$((SECONDS + 300))
while { [ -z "$killed" ] || [ -z "$requeued" ] || [ -z "$cancelled" ]; } && [ $SECONDS -lt $end ]; do
  if [ -z "$killed" ] && [ "$(rows b.test)" -ge 6 ] && pid=$(program_in b.test); then
    kill -KILL "$pid" && killed=$pid && echo "killed the program of b.test ($pid) at $(rows b.test) rows"
  fi
  if [ -z "$requeued" ] && [ "$(rows c.test)" -ge 6 ]; then
    scontrol requeue "${job}_3" && requeued=yes && echo "requeued c.test at $(rows c.test) rows"
  fi
  if [ -z "$cancelled" ] && [ "$(rows e.test)" -ge 3 ]; then
    scancel "${job}_9" && cancelled=yes && echo "cancelled e.test at $(rows e.test) rows"
  fi
  sleep 0.2
done
[ -n "$killed" ] || fail "site 2's program was not found running"

[ -n "$requeued" ] || fail "site 3 could not be requeued"
[ -n "$cancelled" ] || fail "site 9 was not found running to be cancelled"

wait_for 420 sh -c "[ -z \"\$(squeue -h -j $job,$missing -o %i)\" ]" || fail "the jobs did not end in time"

# ---- What Slurm says ----

task_field() {  # JOB TASK FIELD
  scontrol -o show job "$1" | grep -E "(^| )ArrayTaskId=$2( |$)" | tr ' ' '\n' | sed -n "s/^$3=//p" | head -n 1
}
comment_of() { scontrol -o show job "$1" | grep -E "(^| )ArrayTaskId=$2( |$)" | sed -n 's/.* Comment=\(.*\) StdErr=.*/\1/p' | sed 's/ *$//'; }
# Every run of every task as the accounting database keeps it (JobID|State|Comment), once it holds the
# end of each task: slurmdbd hears of an end a moment after slurmctld.
accounting() { sacct -j "$job" -X -D -n -P -o JobID,State,Comment; }
accounted_ends() { [ "$(accounting | grep -c -E "^${job}_[0-9]+\|(COMPLETED|FAILED|CANCELLED)")" = 9 ]; }
wait_for 60 accounted_ends || fail "the accounting database does not hold the end of every task: $(accounting)"
accounted=$(accounting)
for task in 1 2 3 4 5 6 7 8 9; do
  state_of=$(task_field "$job" "$task" JobState)
  restarts=$(task_field "$job" "$task" Restarts)
  exit_code=$(task_field "$job" "$task" ExitCode)
  comment=$(comment_of "$job" "$task")
  site=${sites[task - 1]}
  echo "task $task (${site:-a blank line}): $state_of, exit $exit_code, $restarts restarts, comment: $comment"
  expected_state=COMPLETED expected_exit=0:0 expected_restarts=0 expected_comment="tav-site: $site: the run has ended"
  case $task in
    2 | 3) expected_restarts=1 ;;
    7) expected_comment="tav-site: line 7 of \"sites.txt\" is blank: no site to run" ;;
    8) expected_state=FAILED expected_exit=2:0
       expected_comment="tav-site: the site \"http://d.test\" on line 8 of \"sites.txt\" is written with \"http://\", which TAV refuses: write it as d.test" ;;
    9) expected_state=CANCELLED expected_exit='*'
       expected_comment="tav-site: e.test: start 1 running since *; no end told (Slurm ends a task without a word)" ;;
  esac
  # Each task's own state and comment, not those of the array's first task.
  # shellcheck disable=SC2053
  [[ $state_of = "$expected_state" && $exit_code = $expected_exit ]] ||
    fail "task $task is $state_of with exit $exit_code, not $expected_state with $expected_exit"
  [ "$restarts" = "$expected_restarts" ] || fail "task $task was restarted $restarts times, not $expected_restarts"
  # shellcheck disable=SC2053
  [[ $comment = $expected_comment ]] || fail "task $task has the comment \"$comment\", not \"$expected_comment\""
  # The same in sacct, each requeue of the task as a run of its own.
  runs=$(printf '%s\n' "$accounted" | grep "^${job}_$task|")
  requeues=$(printf '%s\n' "$runs" | grep -c "^[^|]*|REQUEUED|")
  last=$(printf '%s\n' "$runs" | grep -v "^[^|]*|REQUEUED|")
  acct_state=$(printf '%s' "$last" | cut -d'|' -f2) acct_comment=$(printf '%s' "$last" | cut -d'|' -f3-)
  # shellcheck disable=SC2053
  [[ $acct_state = "$expected_state"* && $acct_comment = $expected_comment && $requeues = "$expected_restarts" ]] ||
    fail "sacct shows task $task as \"$runs\", not $expected_state after $expected_restarts requeues with \"$expected_comment\""
done
grep -q 'signal 9 (status 137); to be requeued' "$run/tav-sites-${job}_2.log" ||
  fail "the log of task 2 does not say it was killed and requeued: $(cat "$run/tav-sites-${job}_2.log")"
for task in 3 9; do
  log=$run/tav-sites-${job}_$task.log
  grep -q "^tav-site: ${sites[task - 1]}: ended by Slurm (scancel, scontrol requeue, the time limit or a preemption) with SIGTERM; TAV ended with status" "$log" ||
    fail "the log of task $task does not say Slurm ended it: $(cat "$log")"
  ! grep -E -q 'to be requeued|display|given up' "$log" ||
    fail "the log of task $task tells another end: $(cat "$log")"
done
[ ! -e "$run/work/http%3A%2F%2Fd.test" ] || fail "a working folder was made for a site written with its scheme"
echo "left in the tasks' temporary folder: $(ls -A "$state/tmp" | tr '\n' ' ')"
[ -z "$(cd "$state/tmp" && ls -d tav-site.* xvfb-run.* 2>/dev/null)" ] ||
  fail "the tasks left the folders of their displays: $(ls -A "$state/tmp")"

state_of=$(task_field "$missing" 1 JobState)
restarts=$(task_field "$missing" 1 Restarts)
exit_code=$(task_field "$missing" 1 ExitCode)
comment=$(scontrol show job "$missing" | sed -n 's/^ *Comment=//p')
echo "the missing list: $state_of, exit $exit_code, $restarts restarts, comment: $comment"
[ "$state_of" = FAILED ] && [ "$exit_code" = 2:0 ] && [ "$restarts" = 0 ] ||
  fail "the job with a missing list is $state_of with exit $exit_code after $restarts restarts"
[[ $comment == *'the list "missing/web.txt" is missing'* ]] || fail "its comment does not say why: $comment"
wait_for 60 sh -c "sacct -j $missing -X -n -P -o State | grep -qx FAILED"
accounted=$(sacct -j "$missing" -X -D -n -P -o State,Comment)
[[ $accounted == 'FAILED|'*'the list "missing/web.txt" is missing'* && $accounted != *$'\n'* ]] ||
  fail "sacct shows the job with a missing list as \"$accounted\", not one FAILED run that says why"
[ "$(grep -c 'tav-site: line 1' "$run/tav-sites-${missing}_1.log")" = 0 ] ||
  fail "TAV was started over a missing list"

# ---- The reports ----

for i in "${!names[@]}"; do
  python3 "$here/check_report.py" "$run/reports/${names[i]}.csv" "$run/web.txt" "${sites[i]}" ||
    fail "the report of ${sites[i]} is not complete"
done
expected_files=$(printf '%s.csv\n' "${names[@]}" e.test | LC_ALL=C sort)
[ "$(cd reports && ls -A | LC_ALL=C sort)" = "$expected_files" ] ||
  fail "the report folder holds: $(ls -A reports)"
logs=$(for task in 1 2 3 4 5 6 7 8 9; do printf 'tav-sites-%s_%s.log ' "$job" "$task"; done)
[ "$(ls -A "$run" | LC_ALL=C sort | tr '\n' ' ')" = "reports sites.txt ${logs}tav-sites-${missing}_1.log web.txt work " ] ||
  fail "files outside the report and working folders: $(ls -A "$run")"

# ---- The whole job in one page and one summary ----

"$program" --html "$state/job.html" --from-report reports >"$state/summary.txt" 2>"$state/merge.err"
status=$?
echo "the merged summary (status $status):"
cat "$state/summary.txt" "$state/merge.err"
[ "$status" = 0 ] && [ -s "$state/job.html" ] || fail "the reports of the job were not merged"
expected_summary="../up.test: 24 targets:*
a.test: 24 targets:*
b.test: 24 targets:*
c.test: 24 targets:*
d.test: 24 targets:*
e.test: * targets:*
пример.рф: 24 targets:*
7 sites: * targets:*"
# shellcheck disable=SC2053
[[ $(cat "$state/summary.txt") = $expected_summary ]] || fail "the merged summary is not one line a site and a total"
for site in a.test b.test c.test d.test e.test ../up.test "пример.рф"; do
  grep -q ">$site<" "$state/job.html" || fail "the merged page does not show $site"
done
rm -f "$state/job.html" "$state/summary.txt" "$state/merge.err"
[ "$(ls -A "$state" | LC_ALL=C sort | tr '\n' ' ')" = "cluster port run tmp " ] ||
  fail "files beside the run's folder: $(ls -A "$state")"

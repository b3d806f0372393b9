# shellcheck shell=bash
# A one-node Slurm cluster on 127.0.0.1 for a test, sourced by it: munged, slurmctld and slurmd, each
# started in the foreground of a child of the test, so that its pid is known and it is ended by that
# pid. Every key, socket, configuration, log and state file is in one private folder; nothing of the
# machine's own Slurm or munge setup is read or changed. Needs root (munged runs as its own user).
#
#   slurm_start FOLDER   starts the cluster (exports SLURM_CONF); fails when it does not come up
#   slurm_stop           cancels every job, waits for their processes and ends the daemons

slurm_pids=()

# A TCP port on 127.0.0.1 that is free now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.5
  done
}

# Whether the process has ended (an ended child not yet waited for is a zombie).
ended() {
  local stat
  stat=$(ps -o stat= -p "$1")
  [ -z "$stat" ] || [ "${stat:0:1}" = Z ]
}

slurm_start() {
  local state=$1
  local node
  node=$(hostname -s)
  mkdir -p "$state/munge" "$state/slurm/state" "$state/slurm/spool" "$state/log"
  chmod 755 "$state" "$state/munge"
  head -c 1024 /dev/urandom >"$state/munge/munge.key"
  chown -R munge:munge "$state/munge"
  chmod 600 "$state/munge/munge.key"
  setpriv --reuid=munge --regid=munge --clear-groups /usr/sbin/munged --foreground \
    --socket="$state/munge/socket" --key-file="$state/munge/munge.key" --log-file="$state/munge/munged.log" \
    --pid-file="$state/munge/munged.pid" --seed-file="$state/munge/munged.seed" >"$state/log/munged.out" 2>&1 &
  slurm_pids+=($!)
  wait_for 20 munge --socket="$state/munge/socket" --no-input || { cat "$state/log/munged.out"; return 1; }

  # The node as slurmd finds it, less a little memory for the rest of the machine.
  local cpus memory
  cpus=$(slurmd -C | sed -n 's/.*CPUs=\([0-9]*\).*/\1/p')
  memory=$(slurmd -C | sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p')
  cat >"$state/slurm/slurm.conf" <<EOF
ClusterName=tavtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$state/munge/socket,cred_expire=10
StateSaveLocation=$state/slurm/state
SlurmdSpoolDir=$state/slurm/spool
SlurmctldPidFile=$state/slurm/slurmctld.pid
SlurmdPidFile=$state/slurm/slurmd.pid
SlurmctldLogFile=$state/log/slurmctld.log
SlurmdLogFile=$state/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/linux
JobAcctGatherFrequency=task=2
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
RequeueExit=75
MinJobAge=3600
KillWait=10
ReturnToService=2
MailProg=/bin/true
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$((memory * 9 / 10)) State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$state/slurm/slurm.conf
  slurmctld -D -f "$SLURM_CONF" >"$state/log/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  slurmd -D -f "$SLURM_CONF" >"$state/log/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  if ! wait_for 60 sh -c 'sinfo -h -N -o %t | grep -qx idle'; then
    tail -n 20 "$state/log/"*.out "$state/log/"*.log
    return 1
  fi
}

slurm_stop() {
  if [ -n "${SLURM_CONF:-}" ] && [ ${#slurm_pids[@]} -ge 3 ]; then
    scancel --full --quiet --user="$(id -un)" 2>/dev/null
    wait_for 60 sh -c '[ -z "$(squeue -h -o %i)" ]'
  fi
  # Ended in the reverse order of their start: slurmd, slurmctld, munged.
  local i pid
  for ((i = ${#slurm_pids[@]} - 1; i >= 0; i--)); do
    pid=${slurm_pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    wait_for 20 ended "$pid" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  slurm_pids=()
}

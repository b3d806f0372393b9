# shellcheck shell=bash
# The one-node Slurm cluster of cluster/slurm/test-cluster, for a test that sources this: munged, a
# MariaDB server of its own, slurmdbd, slurmctld and slurmd on 127.0.0.1, run by the test's user, with
# every key, socket, database, configuration, log and state file in one folder of the test. Nothing of
# the machine's own Slurm, munge or MariaDB setup is read or changed.
#
#   slurm_start SCRIPTS FOLDER   starts the cluster in FOLDER/cluster (exports SLURM_CONF); fails when
#                                it does not come up
#   slurm_stop                   cancels every job, waits for their processes and ends the daemons

slurm_scripts='' slurm_cluster=

# The commands the cluster needs, each said when missing.
slurm_missing() {
  local command
  for command in munged munge mariadbd mariadb-install-db mariadb slurmdbd slurmctld slurmd sbatch scontrol \
    squeue sacct sacctmgr; do
    PATH=$PATH:/usr/sbin:/sbin command -v "$command" >/dev/null || echo "$command"
  done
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

slurm_start() {
  local scripts=$1 state=$2 line
  # munged wants every folder above its socket open to all.
  chmod 755 "$state"
  slurm_scripts=$scripts slurm_cluster=$state/cluster
  line=$("$scripts/test-cluster" start "$slurm_cluster") || return 1
  export "${line#export }"
}

slurm_stop() {
  [ -n "$slurm_cluster" ] || return 0
  "$slurm_scripts/test-cluster" stop "$slurm_cluster"
  slurm_cluster=
}

#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for the tests of the Slurm study
# recipe in docs/studies.md. Everything it has lives under DIR: the
# configuration (DIR/slurm.conf), a MUNGE key and daemon of its own, the
# controller's state, the node's spool, the PID files and the logs. Needs root
# (the daemons run as root, and the jobs as the user who submits them) and
# Debian's slurm-wlm and munge.
#
#   slurm_cluster.sh start DIR   configures and starts munged, slurmctld and
#                                slurmd in DIR, a new or empty folder, and
#                                waits until the node is idle
#   slurm_cluster.sh stop DIR    stops them, by the PIDs in their PID files
#
# Then SLURM_CONF=DIR/slurm.conf points sbatch, squeue and sinfo at it.
# When the cluster does not come up, start stops what it started, prints
# the daemons' logs to standard error and exits 1.
set -euo pipefail
PATH=$PATH:/usr/sbin:/sbin  # the daemons, for a user whose PATH lacks them

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action=$1
dir=$(realpath -m "$2")
conf="$dir/slurm.conf"
daemons=(munged slurmctld slurmd)
start_limit=60  # seconds for the node to come up

pid_file() { echo "$dir/$1.pid"; }

# A TCP port at random that nothing on this machine uses, other than
# EXCLUDED: from 20000 to 31999, below the ephemeral ports' usual start
# (32768), so that no outgoing connection takes it meanwhile.
free_port() {
  local excluded=${1:-0} used port
  used=$(ss -Htan | awk '{ n = split($4, part, ":"); print part[n] }')
  while :; do
    port=$((20000 + RANDOM % 12000))
    if [ "$port" -ne "$excluded" ] && ! grep -qx "$port" <<<"$used"; then
      echo "$port"
      return
    fi
  done
}

write_config() {
  local controller_port node_port
  controller_port=$(free_port)
  node_port=$(free_port "$controller_port")
  cat >"$conf" <<EOF
ClusterName=kordanix-study
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$(pid_file slurmctld)
SlurmdPidFile=$(pid_file slurmd)
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
SlurmdParameters=config_overrides
ReturnToService=2
MailProg=/bin/true
MpiDefault=none
NodeName=$(hostname -s) NodeAddr=127.0.0.1 CPUs=2 RealMemory=500 State=UNKNOWN
PartitionName=study Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
}

start_munge() {
  mkdir -m 711 "$dir/munge" &&
    mungekey --create --keyfile="$dir/munge/munge.key" &&
    # --force: DIR may be inside a private folder (a test's temporary one),
    # where munged would refuse a socket that only root can reach.
    munged --force --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$(pid_file munged)" --log-file="$dir/munged.log" --seed-file="$dir/munge/seed"
}

# Waits until the daemon has written its PID file.
wait_for_pid_file() {
  local waited
  for ((waited = 0; waited < 100; waited++)); do
    [ -s "$(pid_file "$1")" ] && return 0
    sleep 0.1
  done
  echo "slurm_cluster: $1 wrote no PID file" >&2
  return 1
}

node_state() { SLURM_CONF=$conf sinfo -h -N -o %T 2>/dev/null || true; }

wait_for_idle_node() {
  local started=$SECONDS
  while [ $((SECONDS - started)) -lt "$start_limit" ]; do
    [ "$(node_state)" = idle ] && return 0
    sleep 0.2
  done
  echo "slurm_cluster: the node is not idle after $start_limit s (state: $(node_state))" >&2
  return 1
}

show_logs() {
  local log
  for log in "$dir"/munged.log "$dir"/slurmctld.log "$dir"/slurmd.log; do
    [ -f "$log" ] || continue
    echo "== $log" >&2
    tail -n 40 "$log" >&2
  done
}

start() {
  if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "slurm_cluster: $dir is not empty" >&2
    exit 1
  fi
  mkdir -p "$dir/state" "$dir/spool"
  write_config
  if ! {
    start_munge && wait_for_pid_file munged &&
      slurmctld -f "$conf" && wait_for_pid_file slurmctld &&
      slurmd -f "$conf" && wait_for_pid_file slurmd &&
      wait_for_idle_node
  }; then
    echo "slurm_cluster: the cluster in $dir did not start" >&2
    show_logs
    stop
    exit 1
  fi
}

# Cancels the jobs still queued or running, so that no job step outlives
# the cluster, and waits up to 10 s for them to end.
cancel_jobs() {
  local waited
  [ -s "$(pid_file slurmctld)" ] || return 0
  for ((waited = 0; waited < 50; waited++)); do
    [ -z "$(SLURM_CONF=$conf squeue -h -o %i 2>/dev/null)" ] && return 0
    SLURM_CONF=$conf scancel --user="$(id -un)" 2>/dev/null || true
    sleep 0.2
  done
  echo "slurm_cluster: jobs still in the queue after 10 s" >&2
}

# Ends the daemons by their PIDs: SIGTERM to all at once (each takes a
# second or two to end), then SIGKILL to any still running after 10 s.
stop() {
  local daemon pid pids=() names=() i waited
  cancel_jobs
  for daemon in "${daemons[@]}"; do
    [ -s "$(pid_file "$daemon")" ] || continue
    pid=$(cat "$(pid_file "$daemon")")
    # A PID file left behind by a daemon that died may name another process by now.
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$daemon" ] || continue
    pids+=("$pid")
    names+=("$daemon")
    kill -TERM "$pid" 2>/dev/null || true
  done
  for i in "${!pids[@]}"; do
    for ((waited = 0; waited < 100; waited++)); do
      kill -0 "${pids[i]}" 2>/dev/null || continue 2
      sleep 0.1
    done
    echo "slurm_cluster: ${names[i]} (${pids[i]}) did not stop in 10 s, killed" >&2
    kill -KILL "${pids[i]}" 2>/dev/null || true
  done
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac

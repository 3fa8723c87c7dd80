# A single-node Slurm cluster of the test's own, from Debian's packages (munge,
# slurmctld, slurmd, slurm-client): its configuration, munge key, state, spool
# and logs in one temporary folder, on free ports of its own, so that it meets
# no other cluster or munged on the machine. Sourced by the cluster tests:
#
#   . slurm_cluster.sh
#   cluster_start DIR       # starts munged, slurmctld and slurmd; waits for the node
#   sbatch ...              # SLURM_CONF points at the cluster's slurm.conf
#   cluster_wait_job ID     # until no task of job ID is pending or running
#
# cluster_start sets an EXIT trap that cancels the cluster's jobs and stops
# every daemon it started, by pid, however the test ends. The daemons need root
# (slurmd starts each job as its user). Where a part is missing the test is
# skipped, saying what is missing; with FERROW_REQUIRE_SLURM=1 (scripts/test.sh
# sets it as root and in CI) it fails instead.

cluster_node=ferrow-node
cluster_partition=ferrow
cluster_pids=()
cluster_dir=

cluster_fail() {
  echo "$cluster_test: $*" >&2
  exit 1
}

# What keeps the daemons from starting here, one reason a line; nothing when
# they can.
cluster_missing() {
  local tool
  for tool in munged slurmctld slurmd sbatch squeue scancel scontrol python3; do
    command -v "$tool" >/dev/null || echo "$tool is not installed (scripts/install-deps.sh --cluster)"
  done
  [ "$(id -u)" = 0 ] || echo "slurmd must run as root, and this is $(id -un)"
}

cluster_skip_or_fail() {
  local missing
  missing=$(cluster_missing | awk 'NR > 1 { printf "; " } { printf "%s", $0 }')
  [ -z "$missing" ] && return 0
  if [ "${FERROW_REQUIRE_SLURM:-0}" = 1 ]; then
    cluster_fail "the Slurm cluster cannot start: $missing"
  fi
  echo "$cluster_test: skipped: the Slurm cluster cannot start: $missing"
  exit 0
}

# N free TCP ports on the loopback, one a line. The sockets are closed before
# the daemons bind them; the kernel does not hand them out again at once.
cluster_free_ports() {
  python3 - "$1" <<'EOF'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
for s in socks:
    print(s.getsockname()[1])
EOF
}

# Runs "$@" in the background and keeps its pid for cluster_stop.
cluster_spawn() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 </dev/null &
  cluster_pids+=($!)
}

cluster_write_conf() {
  local dir=$1 ctl_port=$2 node_port=$3 srun_low=$4
  cat >"$dir/slurm.conf" <<EOF
ClusterName=ferrow
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctl_port
SlurmdPort=$node_port
SrunPortRange=$srun_low-$((srun_low + 20))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# No cgroups: the test runs in containers that do not delegate them.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
# The node's eight CPUs whatever the machine has, so that a 4-task array of
# two CPUs a task runs at once on a 2-core machine too.
SlurmdParameters=config_overrides
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=2
MinJobAge=600
NodeName=$cluster_node NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=8 State=UNKNOWN
PartitionName=$cluster_partition Nodes=$cluster_node Default=YES MaxTime=INFINITE State=UP
EOF
}

cluster_start() {
  cluster_skip_or_fail
  cluster_dir=$1
  mkdir -p "$cluster_dir"/{munge,state,spool,run,log}
  chmod 0700 "$cluster_dir" "$cluster_dir/munge"
  trap cluster_stop EXIT
  trap 'exit 130' INT TERM

  # A key of the cluster's own: munged refuses a key others can read.
  head -c 1024 /dev/urandom >"$cluster_dir/munge/munge.key"
  chmod 0400 "$cluster_dir/munge/munge.key"
  cluster_spawn "$cluster_dir/log/munged.out" munged --foreground --force \
    --socket="$cluster_dir/munge/munge.socket" \
    --key-file="$cluster_dir/munge/munge.key" \
    --pid-file="$cluster_dir/run/munged.pid" \
    --seed-file="$cluster_dir/munge/munge.seed" \
    --log-file="$cluster_dir/log/munged.log"
  cluster_until 20 test -S "$cluster_dir/munge/munge.socket" ||
    cluster_fail "munged did not start: $(cluster_logs munged.out munged.log)"

  local ports
  mapfile -t ports < <(cluster_free_ports 3)
  cluster_write_conf "$cluster_dir" "${ports[0]}" "${ports[1]}" "${ports[2]}"
  export SLURM_CONF=$cluster_dir/slurm.conf
  # The submitting shell's own Slurm settings are not the test's.
  unset SBATCH_PARTITION SBATCH_ACCOUNT SLURM_JOB_ID SLURM_ARRAY_JOB_ID

  cluster_spawn "$cluster_dir/log/slurmctld.out" slurmctld -D -i -f "$SLURM_CONF"
  cluster_spawn "$cluster_dir/log/slurmd.out" slurmd -D -N "$cluster_node" -f "$SLURM_CONF"
  cluster_until 60 cluster_node_idle ||
    cluster_fail "the node did not come up idle (state: $(cluster_node_state)):" \
      "$(cluster_logs slurmctld.out slurmctld.log slurmd.out slurmd.log)"
}

cluster_node_state() {
  scontrol show node "$cluster_node" 2>/dev/null | sed -n 's/.*State=\([^ ]*\).*/\1/p' | head -n 1
}

cluster_node_idle() {
  [ "$(cluster_node_state)" = IDLE ]
}

# cluster_until SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds
# (0) or SECONDS pass (1), or a daemon of the cluster has ended (1).
cluster_until() {
  local tries=$(($1 * 5)) pid
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    for pid in "${cluster_pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || return 1
    done
    sleep 0.2
    tries=$((tries - 1))
  done
  return 1
}

# The last lines of the cluster's logs, for a failure's message.
cluster_logs() {
  local name
  for name in "$@"; do
    [ -f "$cluster_dir/log/$name" ] || continue
    printf '\n--- %s\n' "$name"
    tail -n 15 "$cluster_dir/log/$name"
  done
}

cluster_job_gone() {
  local left
  left=$(squeue -h -j "$1" -o %i 2>/dev/null) || return 1
  [ -z "$left" ]
}

# Waits until no task of job $1 is pending or running; fails after $2 seconds
# (default 120).
cluster_wait_job() {
  cluster_until "${2:-120}" cluster_job_gone "$1" ||
    cluster_fail "job $1 did not end: $(squeue -j "$1" 2>&1)" \
      "$(cluster_logs slurmctld.log slurmd.log)"
}

# The state of one job or array task (COMPLETED, CANCELLED, FAILED, ...), as
# the controller keeps it for MinJobAge after its end.
cluster_job_state() {
  scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([^ ]*\).*/\1/p' | head -n 1
}

# Cancels the cluster's jobs and ends their processes, then stops slurmd,
# slurmctld and munged, each by the pid it was started with: TERM, then KILL
# after 10 s.
cluster_shutdown() {
  # Every step is tried, whatever the one before it gave.
  local - pid tries i
  set +e
  if [ -n "$cluster_dir" ] && [ ${#cluster_pids[@]} -ge 3 ]; then
    scancel --full --quiet --partition="$cluster_partition" 2>/dev/null
    tries=50
    while [ "$tries" -gt 0 ] && [ -n "$(squeue -h -o %i 2>/dev/null)" ]; do
      sleep 0.2
      tries=$((tries - 1))
    done
    # What slurmd started and a cancel left: each job's processes by pid.
    for pid in $(scontrol listpids 2>/dev/null | awk 'NR > 1 { print $1 }'); do
      kill -KILL "$pid" 2>/dev/null
    done
  fi
  for ((i = ${#cluster_pids[@]} - 1; i >= 0; i--)); do
    pid=${cluster_pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    tries=50
    while [ "$tries" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
      sleep 0.2
      tries=$((tries - 1))
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  cluster_pids=()
}

# The EXIT trap: the cluster shut down; its folder removed when the test
# passed, kept for its logs when it failed.
cluster_stop() {
  local status=$?
  trap - EXIT INT TERM
  set +e
  cluster_shutdown
  if [ "$status" = 0 ] && [ -n "$cluster_dir" ]; then
    rm -rf "$cluster_dir"
  elif [ -n "$cluster_dir" ]; then
    echo "$cluster_test: the cluster's logs are in $cluster_dir/log" >&2
  fi
  exit "$status"
}

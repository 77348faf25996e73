#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# An archive repair under a real Slurm: a one-node cluster on this machine
# (munged, slurmctld and slurmd of Debian's packages, state under a temporary
# folder), an array of 4 tasks over a list of damaged files, one task killed
# part-way with SIGKILL and submitted again with --resume, the reports
# merged; then every file of the list must be in the merged report exactly
# once and every output must open in poppler. The daemons this script started
# are stopped however it ends. Root only (the daemons run as root).
#
#   scripts/slurm/check.sh build/kavero-pdf-recovery [FILES]
set -euo pipefail

bin=$(realpath "${1:?usage: check.sh path/to/kavero-pdf-recovery [FILES]}")
files=${2:-240}
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "slurm-check: run as root (the Slurm daemons run as root)" >&2; exit 1; }
  exec sudo "$0" "$bin" "$files"
fi
[ "$files" -ge 200 ] || { echo "slurm-check: at least 200 files" >&2; exit 1; }

"$here/install-slurm.sh"

work=$(mktemp -d /tmp/kavero-slurm.XXXXXX)
chmod 755 "$work"
pids=()
# Stops what this script started, in reverse order: slurmd, slurmctld, munged.
cleanup() {
  local status=$?
  set +e
  if [ -n "${SLURM_CONF:-}" ] && [ -f "$SLURM_CONF" ]; then scancel --quiet --user=root 2>/dev/null; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  if [ "$status" -ne 0 ]; then
    echo "slurm-check: FAILED; logs:" >&2
    for log in "$work"/log/*.log; do echo "== $log" >&2; tail -n 15 "$log" >&2; done
  fi
  if [ -z "${KAVERO_KEEP:-}" ]; then rm -rf "$work"; else echo "slurm-check: kept $work" >&2; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { echo "slurm-check: $*"; }
fail() { echo "slurm-check: FAIL: $*" >&2; exit 1; }

# --- the one-node cluster ----------------------------------------------------
mkdir -p "$work/munge" "$work/log" "$work/state" "$work/spool"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket.2
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" --seed-file="$work/munge/seed" \
  >>"$work/log/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "munged did not start"

host=$(hostname -s)
# The node as slurmd sees it (CPUs, sockets, memory), with a little memory
# left to the system.
node=$(slurmd -C | head -1 | sed 's/ UpTime=.*//')
memory=$(sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p' <<<"$node")
node=$(sed "s/RealMemory=[0-9]*/RealMemory=$((memory * 9 / 10))/" <<<"$node")
port=${KAVERO_SLURM_PORT:-16817}
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=kavero-check
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
# No systemd and no cgroup delegation here: processes are tracked by
# their parents, tasks are not confined.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
KillWait=5
InactiveLimit=0
MinJobAge=600
$node State=UNKNOWN
PartitionName=check Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
cat >"$work/cgroup.conf" <<EOF
CgroupPlugin=autodetect
IgnoreSystemd=yes
EOF

slurmctld -D -i -f "$SLURM_CONF" >>"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >>"$work/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 150); do
  state=$(sinfo -h -n "$host" -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || fail "the node did not come up (state '$state')"
say "one-node cluster up: $node"

# --- the damaged corpus ------------------------------------------------------
"$here/make-damaged-corpus.sh" "$work/archive" "$files" >"$work/list.txt"
[ "$(grep -c . "$work/list.txt")" -ge 200 ] || fail "the corpus has fewer than 200 files"
mkdir -p "$work/fixed" "$work/reports"
say "$(grep -c . "$work/list.txt") damaged files in $work/archive"

export KAVERO_BIN=$bin KAVERO_LIST=$work/list.txt KAVERO_ROOT=$work/archive KAVERO_DEST=$work/fixed
export KAVERO_REPORTS=$work/reports KAVERO_SHARDS=4
submit() {  # sbatch arguments...
  sbatch --parsable --chdir="$work" --output="$work/log/task-%a.log" "$@" "$here/repair-array.sbatch" | cut -d';' -f1
}
# Waits until none of the job's tasks is pending or running.
wait_for() {  # job
  for _ in $(seq 1 1500); do
    [ -z "$(squeue -h -j "$1" -o %i 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  fail "job $1 did not end in 5 minutes: $(squeue -j "$1")"
}

job=$(submit --array=0-3)
say "array job $job submitted"
# Kill a task once it is part-way (a few files done, not all): the first of
# tasks 1 to 3 caught so, with SIGKILL to the task and all it started.
share=$(( ($(grep -c . "$work/list.txt") + 3) / 4 ))
victim=
lines_of() { if [ -f "$1" ]; then grep -c . "$1" || true; else echo 0; fi; }
for round in $(seq 1 6000); do
  for k in 1 2 3; do
    n=$(lines_of "$work/reports/task-$k.jsonl")
    if [ "$n" -ge 3 ] && [ "$n" -lt $((share - 3)) ]; then
      scancel --full --signal=KILL "${job}_$k"
      victim=$k
      break 2
    fi
  done
  if ((round % 50 == 0)) && [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ]; then
    cat "$work"/log/task-*.log >&2 2>/dev/null || true
    fail "the array ended before a task was caught part-way"
  fi
  sleep 0.01
done
[ -n "$victim" ] || fail "no task was caught part-way"
report=$work/reports/task-$victim.jsonl
wait_for "$job"
done_lines=$(grep -c . "$report")
[ "$done_lines" -lt "$(grep -c . <(awk "NR % 4 == $victim + 1" "$work/list.txt"))" ] ||
  fail "task $victim finished its share although it was killed"
say "task $victim killed after $done_lines of its $share files; submitted again with --resume"
stray=$(find "$work/fixed" -name '.kavero-part-*' | wc -l)
while IFS= read -r f; do
  pdfinfo "$f" >/dev/null 2>&1 || fail "the kill left $f, which poppler cannot open"
done < <(find "$work/fixed" -name '*.pdf' ! -name '.kavero-part-*')
say "the kill left $stray temporary file(s); every output under its own name opens"

again=$(submit --array=$victim)
wait_for "$again"
grep -q . "$work/log/task-$victim.log" && say "task $victim says: $(tail -n 3 "$work/log/task-$victim.log" | tr '\n' ' ')"

# --- one report, every file once, every output opens --------------------------
"$bin" report-merge --output "$work/all.jsonl" "$work"/reports/task-*.jsonl
"$bin" report-summary "$work/all.jsonl" | sed 's/^/  /'
listed=$(sort "$work/list.txt")
reported=$(grep -o '"input":"[^"]*"' "$work/all.jsonl" | sed 's/^"input":"//; s/"$//' | sort)
[ "$listed" = "$reported" ] || fail "the merged report and the list differ: $(diff <(echo "$listed") <(echo "$reported") | head)"
[ "$(grep -c . "$work/all.jsonl")" -eq "$(grep -c . "$work/list.txt")" ] || fail "a file is listed more than once"
# Each task's own report lists each of its files once, the killed one included.
for k in 0 1 2 3; do
  dups=$(grep -o '"input":"[^"]*"' "$work/reports/task-$k.jsonl" | sort | uniq -d)
  [ -z "$dups" ] || fail "task $k reports files twice: $dups"
done
outputs=0
while IFS= read -r out; do
  pdfinfo "$out" >/dev/null 2>&1 || fail "poppler cannot open $out"
  outputs=$((outputs + 1))
done < <(grep -o '"output":"[^"]*"' "$work/all.jsonl" | sed 's/^"output":"//; s/"$//')
[ "$outputs" -gt 0 ] || fail "no output at all"
on_disk=$(find "$work/fixed" -type f -name '*.pdf' ! -name '.kavero-part-*' | wc -l)
[ "$on_disk" -eq "$outputs" ] || fail "$on_disk files in the tree, $outputs outputs in the report"
[ -z "$(find "$work/fixed" -name '.kavero-part-*')" ] || fail "temporary files left after --resume"
say "passed: $(grep -c . "$work/list.txt") files, each once in the merged report; $outputs outputs open in poppler"

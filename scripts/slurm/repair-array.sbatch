#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# One array task of an archive repair: task K of N repairs every N-th file of
# the list from the K-th into the destination tree and appends its report.
# The same task run again (after a kill, a node failure, a time limit) skips
# what its report lists as done and completes the rest.
#
#   export KAVERO_LIST=/data/list.txt KAVERO_ROOT=/data/archive \
#          KAVERO_DEST=/data/fixed KAVERO_REPORTS=/data/reports KAVERO_SHARDS=64
#   sbatch --array=0-63 scripts/slurm/repair-array.sbatch
#   # task 17 died: the same task once more
#   sbatch --array=17 scripts/slurm/repair-array.sbatch
#   kavero-pdf-recovery report-merge --output all.jsonl /data/reports/task-*.jsonl
#
# KAVERO_SHARDS is the array's size N and must be given: a task submitted
# again on its own is an array of one, whose SLURM_ARRAY_TASK_COUNT is 1.
# Optional: KAVERO_BIN (default kavero-pdf-recovery on PATH), KAVERO_MODE
# (standard or advanced, default standard), KAVERO_ARGS (more options, such
# as --hash or --no-rescue). --jobs follows --cpus-per-task.
#SBATCH --job-name=kavero-repair
#SBATCH --cpus-per-task=1
#SBATCH --mem-per-cpu=2G
#SBATCH --output=kavero-repair-%A_%a.log
set -euo pipefail

: "${SLURM_ARRAY_TASK_ID:?submit with sbatch --array=0-N-1}"
: "${KAVERO_LIST:?the file list, one name per line}"
: "${KAVERO_ROOT:?the folder that the names of the list are relative to}"
: "${KAVERO_DEST:?the destination tree, an existing folder}"
: "${KAVERO_REPORTS:?a folder for the reports of the tasks}"
: "${KAVERO_SHARDS:?the size N of the array}"

report="$KAVERO_REPORTS/task-$SLURM_ARRAY_TASK_ID.jsonl"
# shellcheck disable=SC2086  # KAVERO_ARGS is a list of words
exec "${KAVERO_BIN:-kavero-pdf-recovery}" repair --mode "${KAVERO_MODE:-standard}" \
  --dest-tree "$KAVERO_DEST" --root "$KAVERO_ROOT" --files-from "$KAVERO_LIST" \
  --shard "slurm/$KAVERO_SHARDS" --resume "$report" --jobs "${SLURM_CPUS_PER_TASK:-1}" --quiet ${KAVERO_ARGS:-}

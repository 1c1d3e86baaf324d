#!/usr/bin/env bash
# tests/compare_builds.sh REFERENCE_TOOL MAKE_EXAMPLE RANDOM_RECORDING TOOL [LAUNCHER...]
#
# Runs two builds of the tool, REFERENCE_TOOL directly and TOOL through
# LAUNCHER (an emulator, say), on the same inputs: the bundled example and
# random recordings of several densities, in all three modes with several
# windows, with and without a summary and a plot, and a merge of the
# summaries; then a study's results: an across merge, differences and the
# across merge of the differences. Every file each run writes (FILE_OUT,
# FILE_OBN, stat.txt, stat.pcm, the summary, the plot, the table) and its
# messages must be byte-identical.
# The inputs are made once, by the reference machine's generators.
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 REFERENCE_TOOL MAKE_EXAMPLE RANDOM_RECORDING TOOL [LAUNCHER...]" >&2
  exit 2
fi
reference_tool="$(realpath "$1")"
make_example="$(realpath "$2")"
random_recording="$(realpath "$3")"
tool="$(realpath "$4")"
shift 4
launcher=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# name and the random_recording arguments after the file: bytes keep events
# seed, and "loud" for large sums
recordings=(
  "sparse      4194306 0.5  0.002 1"
  "dense       4194304 0.5  0.1   2"
  "all_kept    1048576 1.0  0.5   3"
  "few_kept    1048575 0.05 0.9   4"
  "tiny        4003    0.5  0.3   5"
  "no_event    65536   0.7  0.0   6"
  "loud        8388608 0.9  0.3   7 loud"
)
inputs=(example)
"$make_example" "$work/example.raw"
for line in "${recordings[@]}"; do
  read -r name bytes keep events seed loud <<<"$line"
  "$random_recording" "$work/$name.raw" "$bytes" "$keep" "$events" "$seed" $loud
  inputs+=("$name")
done

runs=0
failures=0
# Runs both builds with these arguments in $work/runs/LABEL and compares
# what they wrote; REQUIRED names a file the reference must have written.
compare_run() {
  local label="$1" required="$2"
  shift 2
  local reference="$work/runs/$label/reference" other="$work/runs/$label/other"
  mkdir -p "$reference" "$other"
  (cd "$reference" && "$reference_tool" "$@" >messages 2>&1 </dev/null) || true
  (cd "$other" && "${launcher[@]}" "$tool" "$@" >messages 2>&1 </dev/null) || true
  runs=$((runs + 1))
  local differences=() written
  written="$(cd "$reference" && echo *)"
  [ "$written" = "$(cd "$other" && echo *)" ] || differences+=("files written: $written / $(cd "$other" && echo *)")
  # Both runs failing alike would prove nothing.
  [ -s "$reference/$required" ] || differences+=("the reference wrote no $required")
  for file in $written; do
    cmp -s "$reference/$file" "$other/$file" || differences+=("$file")
  done
  if [ ${#differences[@]} -gt 0 ]; then
    echo "DIFFER $label: ${differences[*]}"
    failures=$((failures + 1))
  fi
}

# Whether the reference's summary holds events: only such a summary is a
# unit of an across merge or a side of a difference.
has_events() { ! grep -q '"events": 0,' "$1"; }

summaries=()         # the plain summaries, OFS_TO 64, OFS_AFTER 128
units=()             # those of them that hold events
baseline_units=()    # the same windows with --clear-flags --baseline, holding events
for input in "${inputs[@]}"; do
  for mode in filter marker "stats 8 16" "stats 0 0" "stats 128 128" "stats 64 128" "stats 1 0" \
              "summary 64 128" "summary 0 0" "summary 1 0" "baseline 64 128" "long 200 800" "long 16384 16384"; do
    options=()
    arguments=("$work/$input.raw" kept.raw)
    [ "$mode" = filter ] || arguments+=(marks.raw)
    [[ "$mode" != stats* ]] || arguments+=(${mode#stats })
    if [[ "$mode" == summary* || "$mode" == baseline* || "$mode" == long* ]]; then
      options=(--summary summary.json --plot plot.svg --table table.csv --rate 1000)
      [[ "$mode" != baseline* ]] || options+=(--clear-flags --baseline)
      [[ "$mode" != long* ]] || options+=(--long-window --clear-flags --contiguous --reject 65000 --baseline)
      arguments+=(${mode#* })
    fi
    label="$input-${mode// /_}"
    compare_run "$label" kept.raw "${options[@]}" "${arguments[@]}"
    summary="$work/runs/$label/reference/summary.json"
    if [ "$mode" = "summary 64 128" ]; then
      summaries+=("$summary")
      ! has_events "$summary" || units+=("$summary")
    fi
    [ "$mode" != "baseline 64 128" ] || ! has_events "$summary" || baseline_units+=("$summary")
  done
done
compare_run merge stat.txt --merge --summary merged.json --plot merged.svg --table merged.csv "${summaries[@]}"
results=(--summary study.json --plot study.svg --table study.csv)
compare_run across study.json --merge --across "${results[@]}" "${units[@]}"
# Each baseline unit less the next one, and the paired test across them.
differences=()
for ((i = 0; i + 1 < ${#baseline_units[@]}; i++)); do
  compare_run "difference_$i" study.json --difference "${results[@]}" "${baseline_units[i]}" "${baseline_units[i + 1]}"
  differences+=("$work/runs/difference_$i/reference/study.json")
done
compare_run across_of_differences study.json --merge --across "${results[@]}" "${differences[@]}"
echo "compare_builds: $((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]

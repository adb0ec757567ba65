#!/usr/bin/env bash
# make test-shuffle: every test binary of BUILD_DIR run whole, as one process,
# with its cases in a random order, JOBS binaries at a time.
#
#   tools/shuffle.sh BUILD_DIR JOBS [SEED]
#
# The seed (1..99999, random when not given) is printed first; the same seed
# gives the same order again. A failing binary's output is printed whole.
set -uo pipefail
build=${1:?build dir}
jobs=${2:-$(nproc)}
seed=${3:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
cd "$build" || exit 2
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
echo "test-shuffle: seed $seed"
export XDG_DATA_HOME=$PWD/test-data-home
run_one() {
  local bin=$1 seed=$2 logs=$3 name
  name=$(basename "$bin")
  if "$bin" --gtest_shuffle --gtest_random_seed="$seed" >"$logs/$name.log" 2>&1; then
    echo "passed  $name"
  else
    echo "FAILED  $name"
    touch "$logs/$name.failed"
  fi
}
export -f run_one
shopt -s nullglob
bins=(bin/Vh*Tests)
if [ ${#bins[@]} -eq 0 ]; then
  echo "test-shuffle: no test binaries in $build (build them first)" >&2
  exit 2
fi
printf '%s\n' "${bins[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seed" "$logs"
failed=0
for f in "$logs"/*.failed; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .failed)
  echo "==== $name (seed $seed)"
  cat "$logs/$name.log"
  failed=$((failed + 1))
done
if [ "$failed" -gt 0 ]; then
  echo "test-shuffle: $failed binaries failed with seed $seed (rerun: make test-shuffle SEED=$seed)"
  exit 1
fi
echo "test-shuffle: every binary passed with seed $seed"

#!/usr/bin/env bash
# make lint: the formatting of the whole tree and clang-tidy at zero findings.
#
#   tools/lint.sh BUILD_DIR [JOBS]
#
# Formatting: every C++ source must match .clang-format (tools/formatcheck.sh,
# the same check `make test` runs as ctest Format.Check). clang-tidy runs
# with .clang-tidy over every source file of the programs and libraries,
# using the compile_commands.json of BUILD_DIR (configured by the Makefile).
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
  -*|"") echo "lint: usage: tools/lint.sh BUILD_DIR [JOBS] (see --help)" >&2; exit 2 ;;
esac
build=$1
jobs=${2:-$(nproc)}
status=0

echo "== clang-format"
bash tools/formatcheck.sh --jobs "$jobs" . || status=1

echo "== clang-tidy"
[ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json"; exit 2; }
root=$(pwd)
tidy_log=$(mktemp)
trap 'rm -f "$tidy_log"' EXIT
# Sources of the programs and libraries; the tests, benchmarks and fuzz
# targets are left to the compilers' warnings.
if ! run-clang-tidy -p "$build" -j "$jobs" -quiet \
     "^$root/(Apps|Base|Engine|Net|Vh)/.*\.cpp$" 2>&1 |
     sed 's/\x1b\[[0-9;]*m//g' >"$tidy_log"; then
  status=1
fi
# run-clang-tidy prints each file's command line; keep the findings only.
findings=$(grep -E ': (warning|error): ' "$tidy_log" | sort -u || true)
if [ -n "$findings" ]; then
  grep -vE '^(clang-tidy-[0-9]+ |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Enabled checks:|Running clang-tidy)' "$tidy_log" || true
  echo "lint: clang-tidy: $(printf '%s\n' "$findings" | wc -l) finding(s)"
  status=1
fi
[ "$status" -eq 0 ] && echo "lint: clean"
exit "$status"

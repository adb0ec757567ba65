#!/usr/bin/env bash
# make lint: formatting of changed lines and clang-tidy at zero findings.
#
#   tools/lint.sh BUILD_DIR JOBS [BASE]
#
# Formatting: the lines changed since BASE (default: the merge-base with main;
# uncommitted changes included) must match .clang-format; the tree as a whole
# predates the file and is not reformatted in one sweep. clang-tidy runs with
# .clang-tidy over every source file of the programs and libraries, using the
# compile_commands.json of BUILD_DIR (configured by the Makefile).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}
jobs=${2:-$(nproc)}
base=${3:-}
status=0

if [ -z "$base" ]; then
  base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
fi
echo "== clang-format: lines changed since $(git rev-parse --short "$base")"
fmt_out=$(git clang-format --diff --extensions cpp,h "$base" -- Apps Base Engine Net Vh bench fuzz tests 2>&1) || true
case "$fmt_out" in
  ""|"no modified files to format"|"clang-format did not modify any files") ;;
  *)
    printf '%s\n' "$fmt_out"
    echo "lint: changed lines do not match .clang-format (fix: git clang-format $base)"
    status=1
    ;;
esac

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

#!/usr/bin/env bash
# Checks that every C++ source of the tree follows .clang-format.
#
#   tools/formatcheck.sh [--jobs N] [SOURCE_DIR]
#
# Every *.cpp and *.h below Apps Base Engine Net Vh bench fuzz tests tools,
# except the generated files under */Gen/, goes through clang-format 14
# (--dry-run -Werror), several files at a time. Prints clang-format's
# findings and the files that differ; exit 1 when one does, 2 on a usage
# error or a missing clang-format. Fix: clang-format -i FILE...
set -euo pipefail

usage() {
  sed -n '2,10s/^# \{0,1\}//p' "$0"
}

jobs=$(nproc)
src=
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    -j|--jobs)
      [ $# -ge 2 ] || { echo "formatcheck: $1 needs a number" >&2; exit 2; }
      jobs=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "formatcheck: unknown option '$1' (see --help)" >&2; exit 2 ;;
    *)
      [ -z "$src" ] || { echo "formatcheck: more than one source folder" >&2; exit 2; }
      src=$1; shift ;;
  esac
done
if [ $# -gt 0 ]; then
  [ -z "$src" ] && [ $# -eq 1 ] || { echo "formatcheck: more than one source folder" >&2; exit 2; }
  src=$1
fi
case "$jobs" in
  ''|*[!0-9]*|0) echo "formatcheck: --jobs takes a positive number, not '$jobs'" >&2; exit 2 ;;
esac
src=${src:-$(dirname "$0")/..}
[ -f "$src/.clang-format" ] || { echo "formatcheck: no .clang-format in '$src'" >&2; exit 2; }

format=
for name in clang-format-14 clang-format; do
  if command -v "$name" >/dev/null && "$name" --version | grep -q 'version 14\.'; then
    format=$name
    break
  fi
done
[ -n "$format" ] || { echo "formatcheck: clang-format 14 not found" >&2; exit 2; }

cd "$src"
roots=()
for root in Apps Base Engine Net Platform Vh bench fuzz tests tools; do
  [ -d "$root" ] && roots+=("$root")
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
count=$(find "${roots[@]}" \( -name '*.cpp' -o -name '*.h' \) -not -path '*/Gen/*' -print | wc -l)
status=0
find "${roots[@]}" \( -name '*.cpp' -o -name '*.h' \) -not -path '*/Gen/*' -print0 |
  xargs -0 -n 16 -P "$jobs" "$format" --dry-run -Werror --style=file >"$log" 2>&1 || status=1
if [ "$status" -ne 0 ]; then
  head -n 200 "$log"
  files=$(grep -oE '^[^:]+\.(cpp|h):[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | sort -u)
  echo "formatcheck: $(printf '%s\n' "$files" | grep -c .) of $count files do not follow .clang-format (fix: clang-format -i FILE):"
  printf '  %s\n' $files
  exit 1
fi
echo "formatcheck: $count files follow .clang-format"

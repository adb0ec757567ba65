#!/bin/sh
# Runs a test command under a private session bus with its own unlocked
# gnome-keyring daemon, in a throw-away home, so credential tests never
# reach the real user's keyring. Exits 77 (ctest's skip code) with the
# reason when the keyring cannot be started.
set -u
if [ "${1:-}" = "--help" ]; then
    echo "usage: KeyringRun.sh COMMAND [ARGS...]"
    exit 0
fi
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
home=$(mktemp -d "${TMPDIR:-/tmp}/vhkeyring.XXXXXX") || { echo "SKIP: no temporary folder"; exit 77; }
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/run" && chmod 700 "$home/run"
# GIO's own leaks in libsecret's item proxies are not ours (see the file).
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/KeyringLsan.supp"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS ASAN_OPTIONS
HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config \
dbus-run-session -- sh -c '
    if ! printf "test-only" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
        echo "SKIP: gnome-keyring-daemon did not start"
        exit 77
    fi
    VH_TEST_KEYRING=1 "$@"
' keyring-run "$@"

#!/usr/bin/env bash
# scripts/run --demo twice: the second says in one line that a demo runs and starts no fleet. The
# first also gives an older demo's settings the RtspPort its fleet's dome cameras serve, and its
# fleet has devices that share a model; a TERM to it then ends its tool and its fleet.
# Runs in a network namespace of its own (the demo's fleet takes fixed loopback addresses) under
# a virtual X server. Usage: demo_once_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

if [ "${ZYN_DEMO_TEST_IN_NETNS:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || { echo "skipped: xvfb-run is not installed"; exit 77; }
  unshare_flags=(--net)
  [ "$(id -u)" -eq 0 ] || unshare_flags+=(--map-root-user)
  ZYN_DEMO_TEST_IN_NETNS=1 exec unshare "${unshare_flags[@]}" -- "$0" "$@"
fi
ip link set lo up

scratch=$(mktemp -d)
first=""
cleanup() {
  if [ -n "$first" ] && kill -0 "$first" 2>/dev/null; then
    kill -TERM -- "-$first" 2>/dev/null || true
    wait "$first" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

export ZYN_BUILD_DIR="$build_dir"
export ZYN_DEMO_DIR="$scratch/demo"
export HOME="$scratch" XDG_RUNTIME_DIR="$scratch"
fail() {
  echo "FAIL: $*"
  echo "--- first run:"; cat "$scratch/first.out" 2>/dev/null || true
  exit 1
}

# The settings of an older demo, written before the fleet had dome cameras: no RtspPort.
mkdir -p "$ZYN_DEMO_DIR"
printf '[CONFIG]\nAppId=Zyn_Demo_Tool\nDefaultDevicePassword=Demo-Fleet-2468\n[Search]\nInterfaces=lo\nMulticastPort=37911\n' \
  >"$ZYN_DEMO_DIR/app.ini"

# The first demo, in a process group of its own so that the test ends all of it.
setsid xvfb-run -a "$source_dir/scripts/run" --demo >"$scratch/first.out" 2>&1 &
first=$!
for _ in $(seq 1800); do
  grep -qs '^running' "$ZYN_DEMO_DIR/devsim.log" && break
  kill -0 "$first" 2>/dev/null || fail "the first demo ended before its fleet ran"
  sleep 0.1
done
grep -qs '^running' "$ZYN_DEMO_DIR/devsim.log" || fail "the first demo's fleet did not start within 180 s"
fleet_log_before=$(cksum <"$ZYN_DEMO_DIR/devsim.log")
# Devices of one type share models, so that batches of one model can be tried: the fleet's table
# (number, MAC, type, model, ...) lists some type and model twice.
awk '$1 ~ /^[0-9]+$/ { print $3 " " $4 }' "$ZYN_DEMO_DIR/devsim.log" | sort | uniq -d | grep -q . ||
  fail "no two devices of the demo's fleet share a model"
grep -q '^RtspPort=8554$' "$ZYN_DEMO_DIR/app.ini" || fail "the older settings did not get the fleet's RtspPort"
[ "$(grep -c '^RtspPort=' "$ZYN_DEMO_DIR/app.ini")" -eq 1 ] || fail "RtspPort written more than once"
# The fleet's table: the dome cameras with their RTSP port, the others without one.
grep -qE '^1 .* 8554$' "$ZYN_DEMO_DIR/devsim.log" || fail "device 1 is no dome camera on 8554"
grep -qE '^0 .* -$' "$ZYN_DEMO_DIR/devsim.log" || fail "device 0 has an RTSP port"

status=0
DISPLAY=:0 "$source_dir/scripts/run" --demo >"$scratch/second.out" 2>&1 || status=$?
echo "--- second run (status $status):"
cat "$scratch/second.out"

[ "$status" -ne 0 ] || fail "the second demo ended with status 0"
[ "$(wc -l <"$scratch/second.out")" -eq 1 ] || fail "the second demo printed more than one line"
grep -q 'a demo is already running' "$scratch/second.out" || fail "the second demo did not say why"
[ "$(cksum <"$ZYN_DEMO_DIR/devsim.log")" = "$fleet_log_before" ] || fail "the second demo started a fleet"
kill -0 "$first" 2>/dev/null || fail "the first demo ended"

# A TERM to the first demo's scripts/run, as a service manager or `kill <pid>` sends it, ends its
# tool and its fleet within seconds, with the window still open.
running() { # the process is there and not a zombie
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}
run_pid=$(ps -o pid=,args= --ppid "$first" | awk '/scripts\/run --demo/ { print $1; exit }')
[ -n "$run_pid" ] || fail "no scripts/run under the first demo's xvfb-run"
tool_pid=""
for _ in $(seq 600); do
  tool_pid=$(ps -o pid=,comm= --ppid "$run_pid" | awk '$2 == "zyn_tool" { print $1; exit }')
  [ -n "$tool_pid" ] && break
  running "$run_pid" || fail "the first demo ended before its tool started"
  sleep 0.1
done
[ -n "$tool_pid" ] || fail "the first demo's tool did not start within 60 s"
fleet_pid=$(ps -o pid=,comm= --ppid "$run_pid" | awk '$2 == "devsim" { print $1; exit }')
[ -n "$fleet_pid" ] || fail "no fleet under the first demo's scripts/run"
kill -TERM "$run_pid"
for _ in $(seq 100); do
  running "$run_pid" || running "$tool_pid" || running "$fleet_pid" || break
  sleep 0.1
done
for pid in "$run_pid" "$tool_pid" "$fleet_pid"; do
  running "$pid" && fail "$(ps -o comm= -p "$pid") still runs 10 s after a TERM to scripts/run"
done
echo "PASS"

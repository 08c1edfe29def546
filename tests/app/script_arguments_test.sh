#!/usr/bin/env bash
# The scripts' words: each script of scripts/ refuses an unknown word wherever it stands, with
# status 2 and before any work (no install, build, check, demo or file written); --help prints its
# usage; the words it knows still get past its arguments. The scripts run from a copy of scripts/ in
# a scratch tree, and every program they would start for work is replaced by one that records its
# call and fails, so that no row starts anything real even when a script is wrong.
# Usage: script_arguments_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
mkdir -p "$tree/record" "$scratch/bin"
cp -r "$source_dir/scripts" "$tree/"
calls="$scratch/calls"
for program in cmake ctest ninja apt-get dpkg-query sudo clang-format git xvfb-run flock locale-gen \
  chrt setsid; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$program" "$calls" >"$scratch/bin/$program"
  chmod +x "$scratch/bin/$program"
done
export PATH="$scratch/bin:$PATH"
export ZYN_BUILD_DIR="$scratch/build" ZYN_DEMO_DIR="$scratch/demo"
unset DISPLAY

# One row a line: its name | the script | its words | what it must do:
#   refused   status 2, naming the unknown word, and nothing done
#   usage     status 0, the usage printed, and nothing done
#   accepted  past its arguments: no refusal (what it then does fails at a stand-in)
rows=(
  "run: an unknown word|run|--bogus|refused"
  "run: an unknown word after --demo|run|--demo --bogus|refused"
  "run: an unknown word before --demo|run|--bogus --demo|refused"
  "run: an unknown word after --help|run|--help --bogus|refused"
  "run: an empty word after --demo|run|--demo ''|refused"
  "run: --help|run|--help|usage"
  "run: -h after --demo|run|--demo -h|usage"
  "run: no word|run||accepted"
  "run: --demo|run|--demo|accepted"
  "setup: an unknown word|setup|--bogus|refused"
  "setup: an unknown word after --help|setup|--help --bogus|refused"
  "setup: --help|setup|--help|usage"
  "setup: no word|setup||accepted"
  "test: an unknown word|test|--bogus|refused"
  "test: an unknown word after --help|test|-h bogus|refused"
  "test: --help|test|--help|usage"
  "test: no word|test||accepted"
  "format: an unknown word|format|--bogus|refused"
  "format: an unknown word after --check|format|--check --bogus|refused"
  "format: an unknown word after --help|format|--help --bogus|refused"
  "format: --help|format|--help|usage"
  "format: --check|format|--check|accepted"
  "format: no word|format||accepted"
  "check-layers: an unknown word|check-layers|--bogus|refused"
  "check-layers: an unknown word after --help|check-layers|--help --bogus|refused"
  "check-layers: --help|check-layers|--help|usage"
  "check-layers: no word|check-layers||accepted"
  "waiting-cases: an unknown word|waiting-cases|--bogus|refused"
  "waiting-cases: an unknown word after --check|waiting-cases|--check record --bogus|refused"
  "waiting-cases: an unknown word after --help|waiting-cases|--help --bogus|refused"
  "waiting-cases: a word that is no folder|waiting-cases|--check nosuch|refused"
  "waiting-cases: --help|waiting-cases|--help|usage"
  "waiting-cases: --check with a folder|waiting-cases|--check record|accepted"
)

# Everything under the scratch folder but the calls' record, as a listing.
contents() { (cd "$scratch" && find . -path ./calls -prune -o -print | LC_ALL=C sort); }

failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r name script words expect <<<"$row"
  eval "argv=($words)"
  before=$(contents)
  rm -f "$calls"
  status=0
  "$tree/scripts/$script" "${argv[@]}" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  rm -f "$scratch/out" "$scratch/err"
  problem=""
  case "$expect" in
    refused)
      if [ "$status" -ne 2 ]; then
        problem="status $status, not 2"
      elif ! grep -q "unknown argument\|unknown option\|is not a record folder" <<<"$err"; then
        problem="no refusal said: $err"
      elif [ -e "$calls" ]; then
        problem="it started $(head -n 1 "$calls")"
      elif [ "$(contents)" != "$before" ]; then
        problem="it wrote files"
      fi
      ;;
    usage)
      if [ "$status" -ne 0 ]; then
        problem="status $status, not 0: $err"
      elif [ -z "$out" ] || [ -n "$err" ]; then
        problem="no usage printed alone: $out$err"
      elif [ -e "$calls" ] || [ "$(contents)" != "$before" ]; then
        problem="it did work"
      fi
      ;;
    accepted)
      if [ "$status" -eq 2 ] || grep -q "unknown argument\|unknown option" <<<"$err"; then
        problem="refused (status $status): $err"
      fi
      ;;
  esac
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"
    failed=1
  else
    echo "ok   $name"
  fi
done
exit "$failed"

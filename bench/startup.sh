#!/usr/bin/env bash
# Start-up cost of sorn against a no-op C program built beside it, in one hyperfine run:
#   sorn --help                 the help, no key, no network
#   sorn channels list          without a key: fails at once with the auth error (exit 3)
# Goal: each at most 1.5 times the no-op's median. Uses the release build (scripts/build.sh).
#   bench/startup.sh                  builds build/release/sorn first
#   SORN_BIN=... bench/startup.sh     uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/noop" "$root/bench/noop.c"

# The failing run must fail the way it is meant to before it is timed.
set +e
env -u SORN_PRIVATE_KEY "$SORN_BIN" channels list 2>/dev/null
status=$?
set -e
if [ "$status" -ne 3 ]; then
  echo "expected exit 3 from 'sorn channels list' without a key, got $status" >&2
  exit 1
fi

# No key in the environment of the timed runs (and no wrapper process inside them).
env -u SORN_PRIVATE_KEY hyperfine --warmup 20 --min-runs 300 -N -i --export-json "$work/startup.json" \
  -n noop "$work/noop" \
  -n help "$SORN_BIN --help" \
  -n no-key "$SORN_BIN channels list"

python3 - "$work/startup.json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = runs["noop"]["median"]
for name in ("help", "no-key"):
    m = runs[name]["median"]
    print(f"{name}: median {m * 1e3:.3f} ms = {m / base:.2f}x the no-op ({base * 1e3:.3f} ms)")
PY

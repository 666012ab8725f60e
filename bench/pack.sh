#!/usr/bin/env bash
# Time and peak memory of `sorn pack validate` and `sorn pack inspect` on a generated pack of 1,000
# personas, with the release build. Needs hyperfine and GNU time (/usr/bin/time).
#   bench/pack.sh            builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/pack.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
count=${PACK_PERSONAS:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pack="$work/pack"
python3 "$root/bench/gen_pack.py" "$pack" "$count"
echo "pack: $count personas, $(du -sh "$pack" | cut -f1)"

# Both commands must succeed on the generated pack before they are timed.
"$SORN_BIN" pack validate "$pack" >/dev/null
"$SORN_BIN" pack inspect "$pack" >/dev/null

hyperfine --warmup 3 --min-runs 20 -N \
  "$SORN_BIN pack validate $pack" \
  "$SORN_BIN pack inspect $pack"

for cmd in validate inspect; do
  rss=$(/usr/bin/time -v "$SORN_BIN" pack "$cmd" "$pack" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  echo "pack $cmd: peak RSS ${rss} KiB"
done

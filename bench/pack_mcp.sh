#!/usr/bin/env bash
# `sorn pack inspect` on a pack of 400 personas sharing one .mcp.json of about 1.26 MB (some 7,000
# servers): every persona starts from the pack's servers, which are held once and shared, so time and
# memory stay linear in the pack's size (before: 16.6 s and 2.26 GB, a copy per persona).
#   bench/pack_mcp.sh            builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/pack_mcp.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pack="$work/pack"
python3 "$root/bench/gen_pack.py" "$pack" "${PACK_PERSONAS:-400}" "${PACK_MCP_BYTES:-1260000}"
echo "pack: ${PACK_PERSONAS:-400} personas, .mcp.json $(stat -c %s "$pack/.mcp.json") bytes"
"$SORN_BIN" pack inspect "$pack" >/dev/null
hyperfine --warmup 1 --min-runs 5 -N "$SORN_BIN pack inspect $pack"
rss=$(/usr/bin/time -v "$SORN_BIN" pack inspect "$pack" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
echo "pack inspect: peak RSS ${rss} KiB"

#!/usr/bin/env bash
# Time and peak memory of `sorn pack validate` and `sorn pack inspect` as a pack grows, in two shapes,
# each at two sizes four times apart, with the release build:
#   repeat  one persona file of 240 KB listed N times in the manifest (N = 1,500 and 6,000)
#   many    N distinct personas (bench/gen_pack.py) sharing defaults with a 64 KB subscribe list
#           (N = 250 and 1,000)
# Goal: both commands linear in the pack's bytes: time and peak memory of the larger pack at most 4x the
# smaller one's for the same shape (plus the process floor), however often a file is listed. Inspect
# output is sent to /dev/null: its length is the report's (a persona's lines repeat the inherited
# settings), not the pack's.
#   bench/pack_linear.sh                builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/pack_linear.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

repeat_pack() {  # folder, entries
  python3 - "$1" "$2" <<'EOF'
import json, os, sys
root, n = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(root, ".plugin"))
body = "".join(f"Line {i} of a long system prompt: be helpful, precise and brief.\n" for i in range(3800))
with open(os.path.join(root, "p.md"), "w") as f:
    f.write("---\nname: p\ndisplay_name: P\ndescription: One persona listed many times\n---\n" + body)
with open(os.path.join(root, ".plugin", "plugin.json"), "w") as f:
    json.dump({"id": "repeat", "name": "Repeat", "version": "1", "personas": ["p.md"] * n,
               "defaults": {"model": "anthropic:claude", "subscribe": ["general"]}}, f)
EOF
}

many_pack() {  # folder, personas
  python3 "$root/bench/gen_pack.py" "$1" "$2"
  python3 - "$1" <<'EOF'
import json, os, sys
path = os.path.join(sys.argv[1], ".plugin", "plugin.json")
m = json.load(open(path))
m["defaults"]["subscribe"] = [f"channel-{i:05d}" for i in range(4800)]  # about 64 KB
json.dump(m, open(path, "w"))
EOF
}

for shape in repeat many; do
  for n in $([ $shape = repeat ] && echo "1500 6000" || echo "250 1000"); do
    pack="$work/$shape-$n"
    "${shape}_pack" "$pack" "$n"
    bytes=$(du -sb "$pack" | cut -f1)
    for cmd in validate inspect; do
      # Validation fails on the repeated names, inspection on the first of them: both read the whole pack.
      "$SORN_BIN" pack "$cmd" "$pack" >/dev/null 2>&1 || true
      rss=$({ /usr/bin/time -v "$SORN_BIN" pack "$cmd" "$pack" 2>&1 >/dev/null || true; } |
        awk -F': ' '/Maximum resident set size/ {print $2}')
      secs=$(hyperfine -N -i --warmup 1 --runs 5 --export-json "$work/t.json" "$SORN_BIN pack $cmd $pack" >/dev/null 2>&1 &&
        node -e 'console.log(require(process.argv[1]).results[0].median.toFixed(3))' "$work/t.json")
      echo "$shape N=$n pack ${bytes} B: $cmd ${secs} s, peak RSS ${rss} KiB"
    done
  done
done

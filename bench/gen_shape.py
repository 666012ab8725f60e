#!/usr/bin/env python3
"""Writes one query reply of about the given size in a shape that costs a reader the most per byte, for
bench/read_memory.sh: a relay may send any such array within the client's reply cap.

  gen_shape.py SHAPE BYTES OUT [KIND]
    numbers      [0,0,...]: an element every two bytes
    objects      [{},{},...]: an empty object every three bytes
    kind         [{"kind":1},...]: an object with one member every eleven bytes
    minimal      events with every NIP-01 field present and empty:
                 {"id":"","pubkey":"","created_at":0,"kind":0,"tags":[],"content":"","sig":""}
    tags         events of 1,000 tags ["a","b"] each (a value every five bytes)
    wide         events of 4 tags of 1,000 one-byte values each (a value every four bytes)
    short        events of 2,000 one-value tags [""] (a tag and a value every five bytes)
    empty        events of 3,000 empty tags [] (a tag every three bytes)
  The events of tags, wide, short and empty carry hex ids, keys and signatures (which do not verify), a time, the
  KIND given (default 1) and empty content. Every element is whole: the reply stops at the last one that fits.

Deterministic: the same arguments give the same bytes. Prints the number of elements and bytes written."""
import hashlib
import sys

shape, target, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
kind = int(sys.argv[4]) if len(sys.argv) > 4 else 1


def hexof(seed, n):
    h = hashlib.sha256(seed.encode()).hexdigest()
    return (h * (n // 64 + 1))[:n]


def event(i, tags):
    return (f'{{"id":"{hexof(f"id{i}", 64)}","pubkey":"{hexof(f"pk{i % 50}", 64)}",'
            f'"created_at":{1_700_000_000 - i},"kind":{kind},"tags":[{",".join(tags)}],"content":"",'
            f'"sig":"{hexof(f"sig{i}", 128)}"}}')


FIXED = {
    "numbers": "0",
    "objects": "{}",
    "kind": '{"kind":1}',
    "minimal": '{"id":"","pubkey":"","created_at":0,"kind":0,"tags":[],"content":"","sig":""}',
}
TAGS = {
    "tags": ['["a","b"]'] * 1000,
    "wide": ['[' + ",".join('"' + "abcdefghij"[j % 10] + '"' for j in range(1000)) + ']'] * 4,
    "short": ['[""]'] * 2000,
    "empty": ["[]"] * 3000,
}
if shape not in FIXED and shape not in TAGS:
    sys.exit(f"gen_shape.py: unknown shape {shape}")

if shape in FIXED:
    # n elements and n - 1 commas between the brackets.
    parts = [FIXED[shape]] * ((target - 1) // (len(FIXED[shape]) + 1))
else:
    parts = []
size, i = 2, 0
while shape in TAGS:
    s = event(i, TAGS[shape])
    if size + len(s) + 1 > target:
        break
    parts.append(s)
    size += len(s) + 1
    i += 1
data = ("[" + ",".join(parts) + "]").encode()
with open(out, "wb") as f:
    f.write(data)
print(len(parts), len(data))

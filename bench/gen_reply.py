#!/usr/bin/env python3
"""Writes one query reply (a JSON array of NIP-01 shaped events) of about the given size, for the read
benchmarks: bench/read_speed.sh and bench/read_memory.sh serve it from bench/responder.c.

  gen_reply.py KIND BYTES OUT [dense] KIND: 9 (channel messages), 7 (reactions), 0 (profiles),
                                     39000 / 39002 (channel metadata / member lists), 30174 (memories),
                                     tiny (100,000 events of an id, a kind and a time, BYTES ignored);
                                     dense: each event also carries a member no NIP-01 field names,
                                     some 800 bytes of nested empty arrays (a value every 2 bytes)

Events look like a busy relay's: hex ids, keys and signatures, channel and thread tags, content of 20 to
600 characters, one in eight with JSON escapes (line feeds, quotes, a \\u escape) and some non-ASCII text.
Deterministic: the same arguments give the same bytes. Prints the number of events and bytes written."""
import hashlib
import json
import sys

kind, target, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
dense = len(sys.argv) > 4 and sys.argv[4] == "dense"
DENSE = "[" + ",".join(["[[]]"] * 160) + "]"


def hexof(seed, n):
    h = hashlib.sha256(seed.encode()).hexdigest()
    return (h * (n // 64 + 1))[:n]


WORDS = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt".split()
CHANNEL = "6f1c3a52-9a43-4f7e-8d0b-1f2e3d4c5b6a"


def text(i, lo, hi):
    n = lo + (i * 37) % (hi - lo)
    words, size = [], 0
    j = i
    while size < n:
        w = WORDS[j % len(WORDS)]
        words.append(w)
        size += len(w) + 1
        j += 7
    s = " ".join(words)[:n]
    if i % 8 == 0:
        s = s + '\nline two "quoted" \u00e9t\u00e9 \u2014 done\t\u0001'
    elif i % 5 == 0:
        s = s + " caf\u00e9 \U0001F600"
    return s


def event(i):
    if kind == "tiny":
        return {"id": hexof(f"t{i}", 64), "kind": 9, "created_at": i}
    k = int(kind)
    tags = []
    content = ""
    if k == 9:
        tags = [["h", CHANNEL]]
        if i % 4 == 1:
            tags.append(["e", hexof(f"root{i // 4}", 64), "", "root"])
        if i % 6 == 0:
            tags.append(["p", hexof(f"pk{i % 97}", 64)])
        content = text(i, 20, 600)
    elif k == 7:
        tags = [["e", hexof("target", 64)], ["p", hexof("author", 64)], ["k", "9"]]
        content = ["+", "\U0001F44D", "\u2764\ufe0f", ":party_parrot:", "-", "\U0001F389"][i % 6]
        if i % 50 == 0:
            tags.append(["emoji", "party_parrot", "https://example.com/e/party_parrot.gif"])
    elif k == 0:
        content = json.dumps({"name": f"user-{i}", "display_name": f"User {i}", "about": text(i, 40, 400),
                              "picture": f"https://example.com/a/{i}.png"}, ensure_ascii=False)
    elif k == 39000:
        tags = [["d", hexof(f"ch{i}", 32)], ["name", f"channel-{i}"], ["about", text(i, 20, 200)],
                ["t", "stream"], ["public"]]
    elif k == 39002:
        tags = [["d", hexof(f"ch{i}", 32)]] + [["p", hexof(f"m{i}-{j}", 64), "", "member"] for j in range(40)]
    elif k == 30174:
        tags = [["d", hexof(f"mem{i}", 64)], ["p", hexof("owner", 64)]]
        content = hexof(f"c{i}", 600)
    return {
        "id": hexof(f"id{i}", 64),
        "pubkey": hexof(f"pk{i % 50}", 64),
        "created_at": 1_700_000_000 - (i // 3),
        "kind": k,
        "tags": tags,
        "content": content,
        "sig": hexof(f"sig{i}", 128),
    }


parts, size, i = [], 2, 0
while (kind == "tiny" and i < 100_000) or (kind != "tiny" and size < target):
    s = json.dumps(event(i), ensure_ascii=False, separators=(",", ":"))
    if dense:
        s = s[:-1] + ',"x":' + DENSE + "}"
    parts.append(s)
    size += len(s.encode()) + 1
    i += 1
data = ("[" + ",".join(parts) + "]").encode()
with open(out, "wb") as f:
    f.write(data)
print(i, len(data))

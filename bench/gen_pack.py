#!/usr/bin/env python3
"""Writes a persona pack with N personas (default 1000) into the given folder, for bench/pack.sh.
With a third argument, the pack's .mcp.json holds MCP servers up to about that many bytes
(bench/pack_mcp.sh).

Each persona has a realistic frontmatter (model, triggers, an MCP server, skills) and a prompt of a
few kilobytes; the pack has defaults, instructions, an MCP configuration and a few skills.
"""
import json
import os
import sys


def main() -> None:
    if len(sys.argv) < 2:
        sys.exit("usage: gen_pack.py <folder> [count] [mcp-bytes]")
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    mcp_bytes = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    os.makedirs(os.path.join(root, ".plugin"), exist_ok=True)
    os.makedirs(os.path.join(root, "personas"), exist_ok=True)
    names = [f"persona-{i:04d}" for i in range(count)]
    manifest = {
        "$schema": "https://example.com/pack.schema.json",
        "id": "bench-pack",
        "name": "Bench Pack",
        "version": "1.0.0",
        "description": "Generated pack for benchmarks",
        "personas": [f"personas/{n}.md" for n in names],
        "defaults": {
            "model": "anthropic:claude-sonnet",
            "temperature": 0.7,
            "respond_to": {"mentions": True, "keywords": ["help"]},
            "subscribe": ["general"],
        },
    }
    with open(os.path.join(root, ".plugin", "plugin.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    prompt = "".join(f"Line {j} of the system prompt: be helpful, precise and brief.\n" for j in range(60))
    for i, n in enumerate(names):
        extra = ""
        if i % 3 == 0:
            extra += "runtime: sorn-agent\nmax_context_tokens: 200000\n"
        if i % 5 == 0:
            extra += "model: openai:gpt-4o\ntemperature: 0.2\n"
        with open(os.path.join(root, "personas", f"{n}.md"), "w") as f:
            f.write(
                "---\n"
                f"name: {n}\n"
                f"display_name: Persona {i}\n"
                f"description: Generated persona number {i}\n"
                "skills: [review, docs]\n"
                "mcp_servers:\n"
                "  - name: github\n"
                "    command: gh-mcp\n"
                "    args: [--read-only]\n"
                "    env: {LOG: info}\n"
                "triggers:\n"
                "  keywords: [review, fix]\n"
                f"{extra}"
                "---\n"
                f"{prompt}"
            )
    with open(os.path.join(root, "instructions.md"), "w") as f:
        f.write("Shared instructions for every persona.\n")
    servers = {"fs": {"command": "fs-mcp", "args": ["/srv"]}, "github": {"command": "gh"}}
    size = 0
    while size < mcp_bytes:
        name = f"server-{len(servers):05d}"
        entry = {"command": f"/opt/mcp/{name}", "args": ["--stdio", "--root", "/srv/data"],
                 "env": {"LOG_LEVEL": "info", "TOKEN_FILE": f"/run/secrets/{name}"}}
        servers[name] = entry
        size += len(json.dumps({name: entry}))
    with open(os.path.join(root, ".mcp.json"), "w") as f:
        json.dump({"mcpServers": servers}, f)
    for skill in ("review", "docs"):
        os.makedirs(os.path.join(root, "skills", skill), exist_ok=True)
        with open(os.path.join(root, "skills", skill, "SKILL.md"), "w") as f:
            f.write(f"---\nname: {skill}\ndescription: The {skill} skill\n---\nSteps.\n")


if __name__ == "__main__":
    main()

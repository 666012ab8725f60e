// `sorn pack validate` and `sorn pack inspect` through the real binary: no key, no relay, the
// exact bytes on each stream, and the exit codes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, symlinkSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { runSorn } from './helpers.js';

function tempPack(t, files) {
  const root = realpathSync(mkdtempSync(join(tmpdir(), 'sorn-pack-e2e-')));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  for (const [rel, content] of Object.entries(files)) {
    const p = join(root, rel);
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, content);
  }
  return root;
}

const persona = (name, extra = '', body = 'You help.\n') =>
  `---\nname: ${name}\ndisplay_name: ${name} Bot\ndescription: Does ${name} things\n${extra}---\n${body}`;

const manifest = (personas, extra = {}) =>
  JSON.stringify({ id: 'e2e-pack', name: 'E2E Pack', version: '0.3.0', personas, ...extra });

const USAGE_FAILED = '{"error":"user_error","message":"Validation failed.","retryable":false}\n';

test('validate: a valid pack prints Valid. with no key in the environment', async (t) => {
  const root = tempPack(t, {
    '.plugin/plugin.json': manifest(['a.md']),
    'a.md': persona('alpha'),
  });
  const r = await runSorn(['pack', 'validate', root]);
  assert.equal(r.status, 0);
  assert.equal(r.stdout, 'Valid.\n');
  assert.equal(r.stderr, '');
});

test('validate: works with a malformed key and auth tag in the environment', async (t) => {
  const root = tempPack(t, {
    '.plugin/plugin.json': manifest(['a.md'], { personna: [] }),
    'a.md': persona('alpha'),
  });
  const env = { SORN_PRIVATE_KEY: 'not-a-key', SORN_AUTH_TAG: '["auth", broken' };
  const r = await runSorn(['pack', 'validate', root], { env });
  assert.equal(r.status, 0);
  assert.equal(r.stdout, 'Valid (with warnings).\n');
  assert.equal(r.stderr, '  WARN:  plugin.json unknown key "personna"\n');
  assert.ok(!r.stderr.includes('not-a-key'));
  const i = await runSorn(['--private-key', 'zzz', 'pack', 'inspect', root], { env });
  assert.equal(i.status, 0);
  assert.match(i.stdout, /^Pack: E2E Pack \(e2e-pack\)\n/);
});

test('validate: issue lines on stderr, then the error line; nothing on stdout', async (t) => {
  const root = tempPack(t, {
    '.plugin/plugin.json': manifest(['a.md', 'b.md'], { zz: 1, defaults: { triggers: null } }),
    'a.md': persona('same'),
    'b.md': persona('same'),
  });
  const r = await runSorn(['pack', 'validate', root]);
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.equal(
    r.stderr,
    '  ERROR: duplicate persona name "same"\n' +
      '  WARN:  plugin.json unknown key "zz"\n' +
      '  ERROR: defaults.triggers: expected object, got null\n' +
      USAGE_FAILED,
  );
});

test('validate: a pack without a manifest', async (t) => {
  const root = tempPack(t, { 'a.md': persona('a') });
  const r = await runSorn(['pack', 'validate', root]);
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, `  ERROR: pack failed to load: manifest not found at ${root}/.plugin/plugin.json\n` + USAGE_FAILED);
});

test('validate and inspect: path checks', async (t) => {
  const root = tempPack(t, { 'file.txt': 'x' });
  for (const cmd of ['validate', 'inspect']) {
    const missing = await runSorn(['pack', cmd, `${root}/nope`]);
    assert.equal(missing.status, 1);
    assert.equal(missing.stdout, '');
    assert.equal(
      missing.stderr,
      `{"error":"user_error","message":"path does not exist: ${root}/nope","retryable":false}\n`,
    );
    const file = await runSorn(['pack', cmd, `${root}/file.txt`]);
    assert.equal(file.status, 1);
    assert.equal(
      file.stderr,
      `{"error":"user_error","message":"not a directory: ${root}/file.txt","retryable":false}\n`,
    );
  }
});

test('inspect: a persona linked outside the pack is refused', async (t) => {
  const outside = tempPack(t, { 'secret.md': persona('secret') });
  const root = tempPack(t, { '.plugin/plugin.json': manifest(['p.md']) });
  symlinkSync(join(outside, 'secret.md'), join(root, 'p.md'));
  const r = await runSorn(['pack', 'inspect', root]);
  assert.equal(r.status, 4);
  assert.equal(r.stdout, '');
  assert.deepEqual(r.error, {
    error: 'error',
    message: `failed to resolve pack: path escapes pack root: ${outside}/secret.md`,
    retryable: false,
  });
});

test('inspect: a pack with no personas', async (t) => {
  const root = tempPack(t, { '.plugin/plugin.json': manifest([]) });
  const r = await runSorn(['pack', 'inspect', root]);
  assert.equal(r.status, 4);
  assert.equal(
    r.stderr,
    '{"error":"error","message":"failed to resolve pack: failed to parse manifest: pack contains zero personas","retryable":false}\n',
  );
});

test('inspect: golden output', async (t) => {
  const root = tempPack(t, {
    '.plugin/plugin.json': manifest(['a.md'], {
      defaults: { model: 'anthropic:claude', respond_to: { keywords: ['help'] }, temperature: 0.5 },
    }),
    'a.md': persona('alpha', 'runtime: sorn-agent\nmax_context_tokens: 1000\n', 'Line one\nLine two\n'),
    '.mcp.json': JSON.stringify({ mcpServers: { fs: { command: 'fs-mcp' } } }),
  });
  const r = await runSorn(['pack', 'inspect', root]);
  assert.equal(r.status, 0);
  assert.equal(r.stderr, '');
  assert.equal(
    r.stdout,
    'Pack: E2E Pack (e2e-pack)\n' +
      'Version: 0.3.0\n' +
      'Personas: 1\n' +
      '\n' +
      '  alpha\n' +
      '    Display: alpha Bot\n' +
      '    Description: Does alpha things\n' +
      '    Model: anthropic:claude\n' +
      '    Temperature: 0.5\n' +
      '    Max context tokens: 1000\n' +
      '    Triggers: mentions + keywords ["help"]\n' +
      '    Thread replies: true\n' +
      '    Broadcast replies: false\n' +
      '    MCP servers: 1\n' +
      '    System prompt: 18 chars (Line one Line two )\n' +
      '    Env vars: SORN_AGENT_MODEL=claude, SORN_AGENT_PROVIDER=anthropic, OSTRA_TEMPERATURE=0.5, OSTRA_CONTEXT_LIMIT=1000\n' +
      '\n',
  );
});

test('a persona file listed thousands of times: every entry reported, the file read once', async (t) => {
  const body = 'A long system prompt line, repeated to make the file heavy.\n'.repeat(4000);
  const root = tempPack(t, {
    '.plugin/plugin.json': manifest(Array.from({ length: 3000 }, (_, i) => (i % 2 ? 'p.md' : './p.md'))),
    'p.md': persona('p', '', body),
  });
  const v = await runSorn(['pack', 'validate', root]);
  assert.equal(v.status, 1);
  assert.equal(v.stdout, '');
  assert.equal(v.stderr, '  ERROR: duplicate persona name "p"\n'.repeat(2999) + USAGE_FAILED);

  const i = await runSorn(['pack', 'inspect', root]);
  assert.equal(i.status, 4);
  assert.equal(i.stdout, '');
  assert.equal(i.stderr, `{"error":"error","message":"failed to resolve pack: invalid file ${root}/p.md: duplicate persona name \\"p\\"","retryable":false}\n`);
});

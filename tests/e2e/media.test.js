// `sorn upload file` and `sorn media get` through the real binary: the indented descriptor, Blossom
// authorisations checked with nostr-tools, downloads streamed into a file that replaces the target only
// when whole, and the faults: 404 on /upload, 302, a body cut midway, a Content-Length beyond the cap.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, readdirSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { verifyEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity, sha256Hex } from './helpers.js';

function tempDir(t) {
  const dir = mkdtempSync(join(tmpdir(), 'sorn-media-e2e-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.from('pixels')]);

async function setup(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  return { relay, me, run: (args) => runSorn(args, { env: sornEnv(relay, me) }) };
}

const blossom = (header) => JSON.parse(Buffer.from(header.slice(6), 'base64url').toString('utf8'));

test('upload file prints the descriptor indented; 404 on /upload falls back to /media/upload', async (t) => {
  const { relay, run } = await setup(t);
  const dir = tempDir(t);
  const file = join(dir, 'pic.png');
  writeFileSync(file, PNG);
  const r = await run(['upload', 'file', '--file', file]);
  assert.equal(r.status, 0, r.stderr);
  const d = JSON.parse(r.stdout);
  assert.equal(r.stdout, `{\n${Object.entries(d).map(([k, v]) => `  ${JSON.stringify(k)}: ${JSON.stringify(v)}`).join(',\n')}\n}\n`);
  assert.deepEqual(Object.keys(d), ['url', 'sha256', 'size', 'type', 'uploaded']);
  assert.equal(d.sha256, sha256Hex(PNG));
  const [req] = relay.requests('/upload');
  assert.ok(req.auth.ok, req.auth.reason);
  assert.ok(verifyEvent(blossom(req.headers.authorization)));

  relay.script('/upload', [404]);
  const fallback = await run(['upload', 'file', '--file', file]);
  assert.equal(fallback.status, 0, fallback.stderr);
  assert.equal(relay.requests('/media/upload').length, 1);
  assert.ok(relay.requests('/media/upload')[0].auth.ok);

  const folder = await run(['upload', 'file', '--file', dir]);
  assert.equal(folder.status, 1);
  assert.equal(folder.error.message, `${dir} is not a file`);
  const none = await run(['upload', 'file']);
  assert.equal(none.status, 1);
});

test('media get writes stdout or a file whole; "-" is stdout', async (t) => {
  const { relay, run } = await setup(t);
  const data = Buffer.concat([Buffer.from([0, 1, 2, 255, 10]), Buffer.alloc(300_000, 9)]);
  const hash = relay.seedBlob(data);
  const out = await run(['media', 'get', '--input', hash]);
  assert.equal(out.status, 0, out.stderr);
  assert.deepEqual(out.stdoutBuf, data);
  const dash = await run(['media', 'get', '--input', ` /media/${hash} `, '--output', '-']);
  assert.deepEqual(dash.stdoutBuf, data);

  const dir = tempDir(t);
  const target = join(dir, 'out.bin');
  writeFileSync(target, 'old');
  const f = await run(['media', 'get', '--input', `${relay.url}/media/${hash}`, '--output', target]);
  assert.equal(f.status, 0, f.stderr);
  assert.equal(f.stdout, '');
  assert.deepEqual(readFileSync(target), data);
  assert.deepEqual(readdirSync(dir), ['out.bin'], 'no temporary file left behind');
  const [req] = relay.requests(`/media/${hash}`);
  const ev = blossom(req.headers.authorization);
  assert.ok(verifyEvent(ev));
  assert.deepEqual([ev.kind, ev.content], [24242, 'Get media']);
});

test('media get: a body cut midway is retried into a fresh file; cut three times leaves the target', async (t) => {
  const { relay, run } = await setup(t);
  const data = Buffer.alloc(200_000, 5);
  const hash = relay.seedBlob(data);
  const dir = tempDir(t);
  const target = join(dir, 'keep.bin');
  writeFileSync(target, 'original');

  relay.script('/media/*', ['mid-body']);
  const retried = await run(['media', 'get', '--input', hash, '--output', target]);
  assert.equal(retried.status, 0, retried.stderr);
  assert.deepEqual(readFileSync(target), data, 'the cut first body is not kept in front of the second');
  assert.equal(relay.requests(`/media/${hash}`).length, 2);

  writeFileSync(target, 'original');
  relay.script('/media/*', ['mid-body', 'mid-body', 'mid-body']);
  const failed = await run(['media', 'get', '--input', hash, '--output', target]);
  assert.equal(failed.status, 2);
  assert.equal(failed.stdout, '');
  assert.equal(readFileSync(target, 'utf8'), 'original');
  assert.deepEqual(readdirSync(dir), ['keep.bin']);
});

test('media get: 302 and an over-cap Content-Length end at once', async (t) => {
  const { relay, run } = await setup(t);
  const hash = relay.seedBlob(Buffer.from('x'));
  relay.script('/media/*', [{ redirect: 'http://elsewhere.example/x', status: 302 }]);
  const moved = await run(['media', 'get', '--input', hash]);
  assert.equal(moved.status, 2);
  assert.equal(moved.error.message, 'relay error 302: moved');
  assert.equal(relay.requests(`/media/${hash}`).length, 1);

  const big = 'b'.repeat(64);
  relay.mediaRawReply(`/media/${big}`, 'HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 600000000\r\n\r\nabc');
  const dir = tempDir(t);
  const target = join(dir, 'big.bin');
  const huge = await run(['media', 'get', '--input', big, '--output', target]);
  assert.equal(huge.status, 2, huge.stderr);
  assert.match(huge.error.message, /larger than 524288000 bytes/);
  assert.equal(relay.requests(`/media/${big}`).length, 1, 'an over-cap body is not asked for again');
  assert.deepEqual(readdirSync(dir), []);
});

test('media get: inputs that fit no form and unwritable outputs', async (t) => {
  const { relay, run } = await setup(t);
  const hash = relay.seedBlob(Buffer.from('data'));
  const cases = [
    [['--input', hash.toUpperCase()], 'media input must be sha256, sha256.ext, or sha256.thumb.jpg'],
    [['--input', '  '], 'media input must be a URL or sha256[.ext]'],
    [['--input', `ftp://x/media/${hash}`], 'media URL must use http:// or https://'],
    [['--input', `http://127.0.0.1:${relay.port + 1}/media/${hash}`], 'refusing to sign media GET for a non-relay origin'],
    [['--input', `${relay.url}/blobs/${hash}`], 'media URL must point at a /media/ path'],
  ];
  for (const [args, message] of cases) {
    const r = await run(['media', 'get', ...args]);
    assert.equal(r.status, 1, args.join(' '));
    assert.equal(r.error.message, message);
  }
  assert.equal(relay.log.length, 0);
  const dir = tempDir(t);
  mkdirSync(join(dir, 'sub'));
  const missing = join(dir, 'no', 'f');
  const r = await run(['media', 'get', '--input', hash, '--output', missing]);
  assert.equal(r.status, 4);
  assert.equal(r.error.message, `could not write ${missing}: No such file or directory`);
  const empty = await run(['media', 'get', '--input', hash, '--output', '']);
  assert.equal(empty.status, 4);
  assert.match(empty.error.message, /^could not write : /);
});

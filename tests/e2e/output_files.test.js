// Files the user names for a command's output, one table for every command that writes one: regular files
// and new paths are replaced whole in their own folder (through a symbolic link, in the folder of the file
// it names, with its permission bits); devices, FIFOs and /dev/fd/N are written into, never replaced; a
// folder that cannot take the file, or a disk that fills, leaves the old file as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import {
  mkdtempSync, rmSync, writeFileSync, readFileSync, readdirSync, mkdirSync, symlinkSync, lstatSync, chmodSync,
  statSync, readlinkSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { finalizeEvent } from 'nostr-tools/pure';
import { withRelay, runSorn, sornEnv, newIdentity } from './helpers.js';

const isRoot = process.getuid?.() === 0;

function tempDir(t) {
  const dir = mkdtempSync(join(tmpdir(), 'sorn-output-e2e-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A tmpfs on a folder (root only), taken down before the folder is removed; false when it cannot be
// mounted.
function mountTmpfs(t, dir, size) {
  if (!isRoot) return false;
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', dir], { stdio: 'ignore' });
  } catch {
    return false;
  }
  mounted.push(dir);
  return true;
}

const mounted = [];
function unmountAll() {
  while (mounted.length > 0) execFileSync('umount', ['-l', mounted.pop()], { stdio: 'ignore' });
}

// Every command that writes a file the user names: how to run it with a target, the bytes it writes there,
// and the start of its write error.
async function commands(t) {
  const relay = await withRelay(t);
  const me = newIdentity();
  const run = (args, extra = {}) => runSorn(args, { env: sornEnv(relay, me), ...extra });
  // Large enough to fill a 64 KiB disk.
  const emojis = Array.from({ length: 1500 }, (_, i) => ['emoji', `e${i}`, `https://img.test/${'x'.repeat(60)}/${i}.png`]);
  relay.seed(finalizeEvent({ kind: 30030, created_at: Math.floor(Date.now() / 1000) - 5, content: '', tags: [['d', 'sorn:custom-emoji'], ...emojis] }, me.sk));
  const exported = (await run(['emoji', 'export'])).stdout.replace(/\n$/, '');
  assert.ok(exported.length > 100_000);
  const blob = Buffer.concat([Buffer.from([0, 1, 2, 255, 10]), Buffer.alloc(300_000, 7)]);
  const hash = relay.seedBlob(blob);
  return {
    relay,
    me,
    run,
    rows: [
      {
        name: 'emoji export --file',
        args: (target) => ['emoji', 'export', '--file', target],
        bytes: Buffer.from(exported),
        error: (target) => `failed to write file '${target}': `,
      },
      {
        name: 'media get --output',
        args: (target) => ['media', 'get', '--input', hash, '--output', target],
        bytes: blob,
        error: (target) => `could not write ${target}: `,
      },
    ],
  };
}

// Runs sorn from bash, the output given as a process substitution that copies into `sink`.
function runWithProcessSubstitution(relay, me, args, sink) {
  const script = '"$SORN" "$@" >(cat > "$SINK"); status=$?; wait $!; exit $status';
  return runSorn(['-c', script, 'bash', ...args], {
    bin: 'bash',
    env: { ...sornEnv(relay, me), SORN: process.env.SORN_BIN, SINK: sink },
  });
}

test('regular files, new paths and symbolic links are replaced whole in their own folder', async (t) => {
  const { run, rows } = await commands(t);
  for (const row of rows) {
    const dir = tempDir(t);
    mkdirSync(join(dir, 'real'));
    const fresh = join(dir, 'new.out');
    const made = await run(row.args(fresh));
    assert.equal(made.status, 0, `${row.name}: ${made.stderr}`);
    assert.equal(made.stdout, '');
    assert.deepEqual(readFileSync(fresh), row.bytes, row.name);

    const real = join(dir, 'real', 'data');
    writeFileSync(real, 'old contents');
    chmodSync(real, 0o640);
    symlinkSync('real/data', join(dir, 'link'));
    const linked = await run(row.args(join(dir, 'link')));
    assert.equal(linked.status, 0, `${row.name}: ${linked.stderr}`);
    assert.ok(lstatSync(join(dir, 'link')).isSymbolicLink(), `${row.name}: the link stays`);
    assert.equal(readlinkSync(join(dir, 'link')), 'real/data');
    assert.deepEqual(readFileSync(real), row.bytes, `${row.name}: the file it names has the new bytes`);
    assert.equal(statSync(real).mode & 0o7777, 0o640, `${row.name}: permission bits kept`);
    assert.deepEqual(readdirSync(join(dir, 'real')), ['data'], `${row.name}: no temporary file left`);
    assert.deepEqual(readdirSync(dir).sort(), ['link', 'new.out', 'real']);
  }
});

test('devices, FIFOs and process substitutions are written into, never replaced', async (t) => {
  const { relay, me, run, rows } = await commands(t);
  for (const row of rows) {
    const dir = tempDir(t);

    // A copy of /dev/null stays a device.
    if (isRoot) {
      const dev = join(dir, 'null');
      execFileSync('mknod', [dev, 'c', '1', '3']);
      const r = await run(row.args(dev));
      assert.equal(r.status, 0, `${row.name}: ${r.stderr}`);
      assert.ok(lstatSync(dev).isCharacterDevice(), `${row.name}: still a device`);
    }

    // A FIFO's reader gets every byte.
    const fifo = join(dir, 'fifo');
    execFileSync('mkfifo', [fifo]);
    const sink = join(dir, 'from-fifo');
    const reader = spawn('sh', ['-c', 'cat "$1" > "$2"', 'sh', fifo, sink]);
    const readerDone = new Promise((resolve) => reader.on('close', resolve));
    const viaFifo = await run(row.args(fifo));
    await readerDone;
    assert.equal(viaFifo.status, 0, `${row.name}: ${viaFifo.stderr}`);
    assert.ok(lstatSync(fifo).isFIFO(), `${row.name}: still a FIFO`);
    assert.deepEqual(readFileSync(sink), row.bytes, `${row.name}: the reader got the bytes`);

    // `--output >(cmd)`: /dev/fd/N of a pipe.
    const copied = join(dir, 'from-pipe');
    const sub = await runWithProcessSubstitution(relay, me, row.args('').slice(0, -1), copied);
    assert.equal(sub.status, 0, `${row.name}: ${sub.stderr}`);
    assert.deepEqual(readFileSync(copied), row.bytes, `${row.name}: the substituted process got the bytes`);

    // A device that fails part way: reported.
    const full = await run(row.args('/dev/full'));
    assert.equal(full.status, 4, row.name);
    assert.equal(full.error.message, `${row.error('/dev/full')}No space left on device`);
    assert.ok(lstatSync('/dev/full').isCharacterDevice());
    assert.deepEqual(readdirSync(dir).sort(), [...(isRoot ? ['null'] : []), 'fifo', 'from-fifo', 'from-pipe'].sort());
  }
});

test('a read-only folder or a full disk leaves the old file intact and nothing half-written', async (t) => {
  const { run, rows } = await commands(t);
  t.after(unmountAll);  // registered before the folders, so it runs first
  for (const row of rows) {
    const dir = tempDir(t);
    const ro = join(dir, 'ro');
    mkdirSync(ro);
    if (mountTmpfs(t, ro, '1m')) {
      writeFileSync(join(ro, 'keep'), 'original');
      execFileSync('mount', ['-o', 'remount,ro', ro]);
    } else {
      writeFileSync(join(ro, 'keep'), 'original');
      chmodSync(ro, 0o555);
      t.after(() => chmodSync(ro, 0o755));
    }
    const reason = isRoot ? 'Read-only file system' : 'Permission denied';
    for (const name of ['keep', 'new']) {
      const target = join(ro, name);
      const r = await run(row.args(target));
      assert.equal(r.status, 4, `${row.name} ${name}: ${r.stderr}`);
      assert.equal(r.error.message, `${row.error(target)}${reason}`);
      assert.equal(r.stderr.trim().split('\n').length, 1, 'one error line');
    }
    assert.equal(readFileSync(join(ro, 'keep'), 'utf8'), 'original');
    assert.deepEqual(readdirSync(ro), ['keep']);

    const small = join(dir, 'small');
    mkdirSync(small);
    if (!mountTmpfs(t, small, '64k')) continue;
    const keep = join(small, 'keep');
    writeFileSync(keep, 'original');
    const r = await run(row.args(keep));
    assert.equal(r.status, 4, `${row.name}: ${r.stderr}`);
    assert.equal(r.error.message, `${row.error(keep)}No space left on device`);
    assert.equal(readFileSync(keep, 'utf8'), 'original', `${row.name}: the old file is intact`);
    assert.deepEqual(readdirSync(small), ['keep'], `${row.name}: no temporary file left`);
  }
});

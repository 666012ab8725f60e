import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

test('the binary starts', () => {
  const r = spawnSync(process.env.SORN_BIN, ['--help'], { encoding: 'utf8' });
  assert.equal(r.status, 0);
});

// Shared pieces of the end-to-end tests: the stand-in relay, running the real
// sorn binary with a clean environment, keys, and owner attestation tags.
import { spawn } from 'node:child_process';
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { nsecEncode, npubEncode } from 'nostr-tools/nip19';
import { schnorr } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';

export { startRelay, sha256Hex } from '../relay/server.js';
export { makeTestCa } from '../relay/tls.js';
export { generateSecretKey, getPublicKey, nsecEncode, npubEncode, bytesToHex, hexToBytes };

const PROXY_VARS = new Set(['http_proxy', 'https_proxy', 'all_proxy', 'no_proxy']);

// The inherited environment minus every SORN_* and proxy variable, plus `extra`
// (a value of undefined removes a variable).
export function cleanEnv(extra = {}) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k.startsWith('SORN_') || PROXY_VARS.has(k.toLowerCase())) continue;
    env[k] = v;
  }
  for (const [k, v] of Object.entries(extra)) {
    if (v === undefined) delete env[k];
    else env[k] = String(v);
  }
  return env;
}

function parseJsonLine(line) {
  try {
    return JSON.parse(line);
  } catch {
    return undefined;
  }
}

// Runs sorn asynchronously (the relay lives in this process, so the event loop
// must keep running). Resolves with the exit status and the parsed output;
// `timedOut` is true when the process had to be killed. `bin` replaces
// SORN_BIN (used to test this helper).
export function runSorn(args, { env = {}, input, timeoutMs = 60_000, cwd, bin = process.env.SORN_BIN } = {}) {
  if (!bin) throw new Error('SORN_BIN is not set');
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const child = spawn(bin, args, { env: cleanEnv(env), cwd, stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeoutMs);
    child.stdout.on('data', (c) => out.push(c));
    child.stderr.on('data', (c) => err.push(c));
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.stdin.on('error', () => {});
    if (input !== undefined) child.stdin.end(input);
    else child.stdin.end();
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      const stdoutBuf = Buffer.concat(out);
      const stdout = stdoutBuf.toString('utf8');
      const stderr = Buffer.concat(err).toString('utf8');
      const lines = stdout.split('\n').filter((l) => l.trim() !== '');
      const errLines = stderr.split('\n').filter((l) => l.trim() !== '');
      let error;
      for (let i = errLines.length - 1; i >= 0; i--) {
        const v = parseJsonLine(errLines[i]);
        if (v && typeof v === 'object') {
          error = v;
          break;
        }
      }
      resolve({
        status,
        signal,
        timedOut,
        durationMs: Date.now() - started,
        stdout,
        stdoutBuf,
        stderr,
        json: lines.map(parseJsonLine),
        error,
      });
    });
  });
}

// A NIP-OA owner attestation tag: the owner signs sha256 of
// "nostr:agent-auth:<agent pubkey hex>:<conditions>" with BIP-340.
export function makeAuthTag(ownerSk, agentPk, conditions = '', auxRand) {
  const sk = typeof ownerSk === 'string' ? hexToBytes(ownerSk) : ownerSk;
  const ownerPk = bytesToHex(schnorr.getPublicKey(sk));
  const digest = sha256(new TextEncoder().encode(`nostr:agent-auth:${agentPk}:${conditions}`));
  const sig = bytesToHex(auxRand === undefined ? schnorr.sign(digest, sk) : schnorr.sign(digest, sk, auxRand));
  return ['auth', ownerPk, conditions, sig];
}

// A fresh identity: secret key bytes, its hex, the public key and the nsec.
export function newIdentity() {
  const sk = generateSecretKey();
  return { sk, skHex: bytesToHex(sk), pk: getPublicKey(sk), nsec: nsecEncode(sk) };
}

// Starts a stand-in relay that is stopped when the test ends.
export async function withRelay(t, options) {
  const { startRelay } = await import('../relay/server.js');
  const relay = await startRelay(options);
  t.after(() => relay.stop());
  return relay;
}

// The environment that points sorn at a relay with an identity (and, when
// given, an owner attestation tag as its compact JSON header text).
export function sornEnv(relay, identity, { authTag, ...extra } = {}) {
  const env = { SORN_RELAY_URL: relay.url, SORN_PRIVATE_KEY: identity.skHex, ...extra };
  if (authTag !== undefined) env.SORN_AUTH_TAG = typeof authTag === 'string' ? authTag : JSON.stringify(authTag);
  return env;
}

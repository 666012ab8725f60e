// Stand-in relay holding one blob of N MiB, for bench/media_get.sh. Prints "url sha256" on its first
// line, then serves until killed.
import { randomBytes } from 'node:crypto';
import { startRelay } from '../tests/relay/server.js';

const mib = Number(process.argv[2] ?? 200);
const relay = await startRelay({ keepLog: false });
const hash = relay.seedBlob(randomBytes(mib * 1024 * 1024), { type: 'application/octet-stream' });
process.stdout.write(`${relay.url} ${hash}\n`);

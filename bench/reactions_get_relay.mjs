// Stand-in relay holding N kind 7 reactions on one message, for bench/reactions_get.sh. The events are
// seeded as stored (ids and signatures are not checked on seeding: neither reader verifies them), with
// 40 emoji over 2,000 reacting keys. Prints "url target" on its first line, then serves until killed.
import { randomBytes } from 'node:crypto';
import { startRelay } from '../tests/relay/server.js';

const count = Number(process.argv[2] ?? 100000);
const relay = await startRelay({ keepLog: false });
const target = randomBytes(32).toString('hex');
const keys = Array.from({ length: 2000 }, () => randomBytes(32).toString('hex'));
const emoji = ['+', '-', ':party:', ':ship-it:', ...[...'👍👎😀😂🎉🚀❤️🔥👀🙏✅❌💯🤔😢😮👏🙌💡⭐🍕☕🐛🧪📦🔧🧹🔒🔑📈📉🕐🎯🏁🤖'].filter((c) => c.trim() !== '' && c !== '\uFE0F')].slice(0, 40);
const now = Math.floor(Date.now() / 1000);
const events = [];
for (let i = 0; i < count; i++) {
  events.push({
    id: randomBytes(32).toString('hex'),
    pubkey: keys[i % keys.length],
    created_at: now - (i % 86400),
    kind: 7,
    tags: [['e', target], ['p', keys[(i * 7) % keys.length]]],
    content: emoji[(i * 13) % emoji.length],
    sig: randomBytes(64).toString('hex'),
  });
}
relay.seed(events);
process.stdout.write(`${relay.url} ${target}\n`);

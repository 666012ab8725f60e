// Serves one query reply of about the given size (default 60 MB) made of NIP-01 shaped kind 1 events,
// with a Content-Length, on 127.0.0.1 at a free port; prints the port and the reply's size, then serves
// until killed. Events carry a mix of e/p/t tags and content of 40 to 400 characters, so the reply looks
// like a busy channel's history.
import http from 'node:http';
import { createHash } from 'node:crypto';

const target = Number(process.argv[2] ?? 60_000_000);
const hex = (s, n) => createHash('sha256').update(s).digest('hex').repeat(2).slice(0, n);
const parts = [];
let size = 2;
for (let i = 0; size < target; i++) {
  const tags = [['e', hex(`e${i}`, 64)], ['p', hex(`p${i % 97}`, 64)]];
  if (i % 3 === 0) tags.push(['t', `topic-${i % 11}`]);
  const ev = {
    id: hex(`id${i}`, 64),
    pubkey: hex(`pk${i % 50}`, 64),
    created_at: 1_700_000_000 - i,
    kind: 1,
    tags,
    content: `message ${i} `.padEnd(40 + ((i * 37) % 360), 'lorem ipsum dolor sit amet '),
    sig: hex(`sig${i}`, 128),
  };
  const text = JSON.stringify(ev);
  parts.push(text);
  size += text.length + 1;
}
const body = Buffer.from(`[${parts.join(',')}]`);
const server = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': String(body.length) });
    res.end(body);
  });
});
server.listen(0, '127.0.0.1', () => {
  console.log(`${server.address().port} ${body.length} ${parts.length}`);
});

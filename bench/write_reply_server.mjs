// Answers every POST /events with an accepted write reply of about the given size (default 60 MB): the
// three members a write reply is read for, naming the event that was sent, then bulk the client has no
// use for (an echo of the event with a long content and many tags), with a Content-Length. Listens on
// 127.0.0.1 at a free port, prints the port and the reply's size, then serves until killed.
import http from 'node:http';

const target = Number(process.argv[2] ?? 60_000_000);
const tags = [];
let size = 0;
for (let i = 0; size < target / 2; i++) {
  const tag = ['t', `topic-${i}`, 'x'.repeat(i % 40)];
  tags.push(tag);
  size += JSON.stringify(tag).length + 1;
}
// Whole units only, so that no escape is cut in two.
const unit = 'lorem ipsum \\"dolor\\" sit amet \\u00e9 ';
const content = unit.repeat(Math.max(1, Math.ceil((target - size) / unit.length)));
const bulk = `{"kind":1,"tags":${JSON.stringify(tags)},"content":"${content}"}`;
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    let id = '';
    try {
      id = JSON.parse(Buffer.concat(chunks).toString()).id ?? '';
    } catch {}
    const body = Buffer.from(`{"accepted":true,"event_id":"${id}","message":"","echo":${bulk}}`);
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': String(body.length) });
    res.end(body);
  });
});
server.listen(0, '127.0.0.1', () => {
  const probe = `{"accepted":true,"event_id":"${'0'.repeat(64)}","message":"","echo":${bulk}}`;
  console.log(`${server.address().port} ${Buffer.byteLength(probe)}`);
});

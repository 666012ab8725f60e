// A throw-away certificate authority and a server certificate for
// 127.0.0.1 and localhost, made with the openssl command line in a temp folder.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function makeTestCa({ names = ['localhost'], ips = ['127.0.0.1'], days = 2 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'sorn-test-ca-'));
  const p = (f) => join(dir, f);
  const run = (args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    run(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', p('ca.key'), '-out', p('ca.pem'), '-days', String(days), '-subj', '/CN=sorn test CA',
      '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
    run(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', p('server.key'), '-out', p('server.csr'), '-subj', `/CN=${names[0] ?? ips[0]}`]);
    const san = [...names.map((n) => `DNS:${n}`), ...ips.map((i) => `IP:${i}`)].join(',');
    writeFileSync(p('ext.cnf'), [
      `subjectAltName=${san}`,
      'basicConstraints=critical,CA:FALSE',
      'keyUsage=critical,digitalSignature,keyEncipherment',
      'extendedKeyUsage=serverAuth',
      '',
    ].join('\n'));
    run(['x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'),
      '-CAcreateserial', '-out', p('server.pem'), '-days', String(days), '-extfile', p('ext.cnf')]);
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw new Error(`openssl failed: ${e.stderr?.toString() ?? e.message}`);
  }
  return {
    dir,
    caCertPath: p('ca.pem'),
    caCert: readFileSync(p('ca.pem'), 'utf8'),
    certPath: p('server.pem'),
    keyPath: p('server.key'),
    cert: readFileSync(p('server.pem'), 'utf8'),
    key: readFileSync(p('server.key'), 'utf8'),
    cleanup() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

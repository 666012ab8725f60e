// A throw-away certificate authority and a server certificate for
// 127.0.0.1 and localhost, made with the openssl command line in a temp folder.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// expired: the server certificate's validity period lies in the past (2020-01-01 to 2020-01-02).
export function makeTestCa({ names = ['localhost'], ips = ['127.0.0.1'], days = 2, expired = false } = {}) {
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
    if (expired) {
      writeFileSync(p('ca.cnf'), '[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\n'
        + 'default_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n');
      writeFileSync(p('index.txt'), '');
      writeFileSync(p('serial'), '01\n');
      run(['ca', '-batch', '-notext', '-config', p('ca.cnf'), '-cert', p('ca.pem'), '-keyfile', p('ca.key'),
        '-in', p('server.csr'), '-out', p('server.pem'), '-startdate', '20200101000000Z',
        '-enddate', '20200102000000Z', '-extfile', p('ext.cnf')]);
    } else {
      run(['x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'),
        '-CAcreateserial', '-out', p('server.pem'), '-days', String(days), '-extfile', p('ext.cnf')]);
    }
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

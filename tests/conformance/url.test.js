// Our WHATWG URL parser against Node's own URL class, field by field.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const inputs = [
  // special schemes, case, default ports
  'https://example.com',
  'HTTPS://EXAMPLE.COM/Path?Q#F',
  'https://example.com:443/',
  'https://example.com:0443/x',
  'http://example.com:80',
  'http://example.com:8080/',
  'ws://relay.example:80/',
  'wss://relay.example:443',
  'wss://relay.example:7777/ws',
  'ftp://host:21/file',
  'http://host:65535/',
  'http://host:65536/',
  'http://host:0/',
  'http://host:/',
  'http://host:12a/',
  'http://host:99999999999999999999/',
  // userinfo
  'https://user:pass@example.com/',
  'https://user@example.com/',
  'https://:pass@example.com/',
  'https://us er:p@ss:w@example.com/',
  'https://a@b@example.com/',
  'https://@example.com/',
  'https://user@/',
  // IPv4 forms
  'http://127.0.0.1/',
  'http://0x7f.0.0.1/',
  'http://0177.0.0.1/',
  'http://127.1/',
  'http://2130706433/',
  'http://0x7F000001/',
  'http://1.2.3.4./',
  'http://1.2.3.256/',
  'http://1.2.3.4.5/',
  'http://256.0.0.1/',
  'http://1..2/',
  'http://0x/',
  'http://09/',
  'http://example.0x1/',
  'http://example.123/',
  'http://1.2.3.08/',
  'https://192.168.1.10:8443/x',
  // IPv6
  'http://[::1]:3000/',
  'http://[0:0:0:0:0:0:0:1]/',
  'http://[2001:DB8:0:0:1:0:0:1]/',
  'http://[2001:db8::0:0:1]/',
  'http://[::ffff:192.168.0.1]/',
  'http://[1:0:0:2::3:0]/',
  'http://[1::2::3]/',
  'http://[1:2:3:4:5:6:7:8:9]/',
  'http://[::1/',
  'http://[g::1]/',
  'http://[::1.2.3]/',
  'sorn://[::1]/',
  // IDNA and percent-encoded hosts
  'https://münchen.de/',
  'https://MÜNCHEN.de/',
  'https://xn--mnchen-3ya.de/',
  'https://faß.de/',
  'https://例え.テスト/',
  'https://ｅｘａｍｐｌｅ.com/',
  'https://ex%41mple.com/',
  'https://ex%2Fmple.com/',
  'https://%zz.com/',
  'https://exa mple.com/',
  'https://exa<mple.com/',
  'https://exa^mple.com/',
  'https://exa|mple.com/',
  'https://exa%mple.com/',
  'https://under_score.example/',
  'https://example.com./',
  'https://a..b/',
  'https://ab--cd.example/',
  'https://xn--a.example/',
  'https://ex\u00ADample.com/',
  'https://a\u200Cb.example/',
  'https://\u200B.example/',
  'https://%E2%80%8B.example/',
  'https://%C3%BC.example/',
  'https://%FF.example/',
  'https://Ａ.example/',
  'https://a.b.c.0x10/',
  'https://-leading.example/',
  'https://xn--.example/',
  'https://ﬀ.example/',
  'https://ǅ.example/',
  'https://ابc.example/',
  // paths, queries, fragments, white space
  '  https://example.com/a b/c"d<e>f{g}h`i^j?k l"m<n>o\'p`q#r s"t<u>v`w  ',
  'https://ex\tam\nple.com/pa\rth',
  'https://example.com/a/./b/../c/%2e%2E/d',
  'https://example.com\\a\\b',
  'https://example.com/é?é#é',
  'https://example.com/?',
  'https://example.com/#',
  'https://example.com?#',
  'http:example.com/',
  'http:/example.com/',
  'http:///example.com/',
  'https:',
  'https://',
  'file:///C:/x/../y',
  'file://localhost/etc',
  'file://host/share',
  'file:///C|/x',
  'file:c:/x/..',
  'file://C:/x',
  'file:///c:/../..',
  'file:\\\\server\\share',
  'http://a/../../x/./',
  'http://a/b/..',
  'http://a/b/%2e',
  'sorn:/.//p',
  'sorn://h/.//p',
  'sorn:/a/../..//b',
  // non-special schemes and sorn links
  'sorn://message?channel=a&id=b',
  'SORN://message?channel=a',
  'sorn://Message?x=1',
  'sorn://message/x?y',
  'sorn://user:pw@message?id=1',
  'sorn://message?id=1#',
  'sorn://mEssAge:99/p?q\'r#f',
  'sorn://message:65536',
  'sorn://mess age/',
  'sorn://mess%41ge/',
  'sorn://ü/',
  'sorn://',
  'sorn:///path',
  'sorn:message',
  'sorn:a b?c d#e f',
  'sorn:a b ?c',
  'sorn:a b #c',
  'sorn:a b ',
  'mailto:User@Example.com',
  'web+x://h/p',
  // not URLs
  '',
  'example.com',
  '//example.com/',
  '1http://x/',
  'ht tp://x/',
];

// IDNA: our host names go through IDNA2008 (libidn2) with the UTS #46 mapping, which refuses labels
// that UTS #46 alone lets through (emoji, symbols, a label of Arabic-Indic digits only). Node accepts
// these; we refuse them.
const idna2008Refused = ['https://😀.example/', 'https://xn--ls8h.example/', 'https://\u0661\u0662.example/'];

function runChecker(list) {
  const r = spawnSync(process.env.SORN_URL_CHECK, [], { input: JSON.stringify(list), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const out = JSON.parse(r.stdout);
  assert.equal(out.length, list.length);
  return out;
}

test('IDNA2008 refuses what UTS #46 alone would map', { skip: !process.env.SORN_URL_CHECK && 'SORN_URL_CHECK not set' }, () => {
  const ours = runChecker(idna2008Refused);
  ours.forEach((got, i) => {
    assert.equal(got.ok, false, idna2008Refused[i]);
    assert.ok(new URL(idna2008Refused[i]).hostname.startsWith('xn--'));
  });
});

test('our URL parser agrees with Node', { skip: !process.env.SORN_URL_CHECK && 'SORN_URL_CHECK not set' }, () => {
  const ours = runChecker(inputs);
  const fields = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];
  const mismatches = [];
  inputs.forEach((input, i) => {
    let theirs = null;
    try {
      theirs = new URL(input);
    } catch {
      theirs = null;
    }
    const got = ours[i];
    if (!theirs) {
      if (got.ok) mismatches.push(`${JSON.stringify(input)}: Node refuses it, we give ${got.href}`);
      return;
    }
    if (!got.ok) {
      mismatches.push(`${JSON.stringify(input)}: Node gives ${theirs.href}, we refuse it`);
      return;
    }
    for (const f of fields) {
      if (got[f] !== theirs[f]) mismatches.push(`${JSON.stringify(input)}: ${f} is ${JSON.stringify(got[f])}, Node says ${JSON.stringify(theirs[f])}`);
    }
  });
  assert.deepEqual(mismatches, []);
});

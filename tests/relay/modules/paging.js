// Paged reads against a relay that does not page as the client expects. relay.pageFault(mode, options)
// changes the answer to every query of one filter with a "limit" of 500 or more (the paged reads), from
// now on; pageFault() restores normal answers. Modes:
//   'repeat'  the same full page of made-up events, whatever the cursor (a relay that ignores it);
//   'fresh'   a full page of events never served before, all dated in one second (a relay that keeps
//             making them up, or holds a full page below every cursor);
//   'nip01'   options.count made-up events of one second, served lowest id first (NIP-01's order of ties),
//             the cursor meaning "after this event in that order";
//   'uncursored' a full page of fresh made-up events whose last one gives no cursor: options.override
//             (members set on it) and options.tail (raw members written after its own, so that a member
//             can be given twice, as no JavaScript object can hold it).
// Made-up events carry the kind, author and tag values the filter asks for, a "d" tag of their own and an
// all-zero signature; relay.pagedAnswers() counts the answers given since the last pageFault call.
import { createHash } from 'node:crypto';

const hex = (text) => createHash('sha256').update(text).digest('hex');

export function register(api) {
  let mode = null;
  let options = {};
  let served = 0;
  let answers = 0;
  const isPaged = (filters) => filters.length === 1 && typeof filters[0].limit === 'number' && filters[0].limit >= 500;

  function madeUp(f, seed, at) {
    const tags = [['d', `made-up-${seed}`]];
    for (const [k, v] of Object.entries(f)) {
      if (/^#[A-Za-z]$/.test(k) && Array.isArray(v) && v.length > 0) tags.push([k[1], v[0]]);
    }
    return {
      id: hex(`made-up ${seed}`),
      pubkey: Array.isArray(f.authors) && f.authors.length > 0 ? f.authors[0] : hex(`author ${seed}`),
      created_at: at,
      kind: Array.isArray(f.kinds) && f.kinds.length > 0 ? f.kinds[0] : 1,
      tags,
      content: '',
      sig: '0'.repeat(128),
    };
  }

  return {
    route(ctx) {
      if (mode !== 'uncursored' || ctx.path !== '/query' || ctx.method !== 'POST' || !ctx.auth?.ok) return undefined;
      let filters;
      try {
        filters = JSON.parse(ctx.text);
      } catch {
        return undefined;
      }
      if (!Array.isArray(filters) || !isPaged(filters)) return undefined;
      answers++;
      const f = filters[0];
      const page = Array.from({ length: f.limit }, () => JSON.stringify(madeUp(f, `fresh ${served++}`, options.at)));
      const last = JSON.stringify({ ...JSON.parse(page.at(-1)), ...options.override });
      page[page.length - 1] = options.tail ? `${last.slice(0, -1)},${options.tail}}` : last;
      return { status: 200, headers: { 'content-type': 'application/json' }, body: `[${page.join(',')}]` };
    },
    afterQuery(filters) {
      if (!mode || !isPaged(filters)) return undefined;
      answers++;
      const f = filters[0];
      const at = options.at;
      if (mode === 'repeat') return Array.from({ length: f.limit }, (_, i) => madeUp(f, `repeat ${i}`, at));
      if (mode === 'fresh') return Array.from({ length: f.limit }, () => madeUp(f, `fresh ${served++}`, at));
      const all = Array.from({ length: options.count }, (_, i) => madeUp(f, `tie ${i}`, at))
        .sort((a, b) => (a.id < b.id ? -1 : 1));
      const after = typeof f.before_id === 'string' && f.until === at ? all.filter((ev) => ev.id > f.before_id) : all;
      return after.slice(0, f.limit);
    },
    methods: {
      pageFault(m = null, opts = {}) {
        mode = m;
        // One second for every answer from now on.
        options = { at: api.now() - 100, ...opts };
        answers = 0;
      },
      pagedAnswers() {
        return answers;
      },
    },
  };
}

// Rival writes between a command's read and its write, for testing the conflict paths of commands that
// read a revision and then write the next one (repositories, projects, ...), without timing luck.
//
//   relay.afterNextQuery(fn, { nth = 1, match } = {})
//     Runs fn(filters, events, api) once, right after the nth /query whose filters satisfy match(filters)
//     (every query when match is absent) has been answered: the reply is already fixed, so the command
//     reads the state from before fn, and its next write meets whatever fn stored (api.seed stores an
//     event without checking it, api.storeEvent as a submission; both keep only the newest version of
//     an address, so a rival revision must be dated after the command's write, or as late with a lower
//     id, to stand; api.sign signs with the relay's key, or build and sign with nostr-tools for another
//     author).
//   relay.seedAfterQuery(events, { nth = 1, match } = {})
//     The common case: seed these events (one or a list) after that query.
//   relay.pendingRivals()
//     The number of hooks not yet run, so a test can check that its rival was placed.
//
// Hooks run in the order they were added; several may wait for the same query.
export function register(api) {
  const pending = [];
  return {
    afterQuery(filters, events) {
      for (const p of [...pending]) {
        if (p.match && !p.match(filters)) continue;
        p.remaining -= 1;
        if (p.remaining > 0) continue;
        pending.splice(pending.indexOf(p), 1);
        p.fn(filters, events, api);
      }
      return undefined;
    },
    methods: {
      afterNextQuery(fn, { nth = 1, match } = {}) {
        pending.push({ remaining: nth, match, fn });
        return api.relay();
      },
      seedAfterQuery(events, opts = {}) {
        pending.push({ remaining: opts.nth ?? 1, match: opts.match, fn: () => api.seed(events) });
        return api.relay();
      },
      pendingRivals() {
        return pending.length;
      },
    },
  };
}

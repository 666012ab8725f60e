// The activity feed of the stand-in relay. A feed query is a filter with "#p"
// naming the user; "feed_types" (an array of type names) narrows it. The real
// relay computes the types; here an entry's type is its own "feed_type" tag,
// else "mentions" for messages that tag the user, else "activity".
const FEED_TYPES = new Set(['mentions', 'needs_action', 'activity', 'agent_activity']);
const MESSAGE_KINDS = new Set([9, 40002, 45001, 45003]);

function feedTypeOf(ev, tagValue) {
  return tagValue(ev, 'feed_type') ?? (MESSAGE_KINDS.has(ev.kind) ? 'mentions' : 'activity');
}

export function register(api) {
  return {
    // A malformed "feed_types" is the client's fault: refuse it as the relay would.
    route(ctx) {
      if (ctx.path !== '/query' || ctx.method !== 'POST') return undefined;
      let filters;
      try {
        filters = JSON.parse(ctx.text);
      } catch {
        return undefined;
      }
      if (!Array.isArray(filters)) return undefined;
      for (const f of filters) {
        if (!f || typeof f !== 'object' || !('feed_types' in f)) continue;
        const types = f.feed_types;
        if (!Array.isArray(types) || types.some((t) => !FEED_TYPES.has(t))) {
          return api.jsonReply(400, { error: 'invalid: feed_types must name known feed types' });
        }
      }
      return undefined;
    },
    matches(filter, ev) {
      if (!Array.isArray(filter.feed_types)) return undefined;
      return filter.feed_types.includes(feedTypeOf(ev, api.tagValue));
    },
  };
}

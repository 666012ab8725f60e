// Message reads on the stand-in relay: "depth_limit" of thread queries is accepted when it is a
// non-negative integer (nesting is not modelled here; NIP-50 "search" is in messages.js).
export function register(api) {
  return {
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
        if (!f || typeof f !== 'object' || !('depth_limit' in f)) continue;
        if (!(Number.isInteger(f.depth_limit) && f.depth_limit >= 0)) {
          return api.jsonReply(400, { error: 'invalid: depth_limit must be a non-negative integer' });
        }
      }
      return undefined;
    },
  };
}

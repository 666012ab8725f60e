// Community moderation as the relay keeps it: with options.admins set, only those keys may read
// "/moderation/*" (others get 403) or publish kinds 9040 to 9044 (others are refused with
// "restricted: ..."). An admin's accepted bans and timeouts enter the restricted list, unbans and
// untimeouts leave it, a resolution updates its report, and every write adds an audit row (newest first).
const BAN = 9040;
const UNBAN = 9041;
const TIMEOUT = 9042;
const UNTIMEOUT = 9043;
const RESOLVE = 9044;
const ACTIONS = { [BAN]: 'ban', [UNBAN]: 'unban', [TIMEOUT]: 'timeout', [UNTIMEOUT]: 'untimeout', [RESOLVE]: 'resolve' };

export function register(api) {
  const admins = api.options.admins ? new Set(api.options.admins.map((k) => k.toLowerCase())) : null;
  const isAdmin = (pubkey) => !admins || admins.has(pubkey);
  const moderation = () => api.relay().moderation;

  return {
    route(ctx) {
      if (!ctx.path.startsWith('/moderation/') || ctx.method !== 'GET' || !admins) return undefined;
      if (!ctx.auth?.ok) return undefined; // the core answers 401
      if (!isAdmin(ctx.auth.pubkey)) return api.jsonReply(403, { error: 'restricted: community admins only' });
      return undefined;
    },
    onEvent(ev) {
      if (!(ev.kind in ACTIONS)) return undefined;
      if (!isAdmin(ev.pubkey)) return { accepted: false, message: 'restricted: moderation requires a community owner or admin' };
      return undefined;
    },
    afterStore(ev, result) {
      if (!(ev.kind in ACTIONS) || !result.accepted || result.message !== '') return;
      const m = moderation();
      const target = api.tagValue(ev, 'p');
      const expiration = api.tagValue(ev, 'expiration');
      if (ev.kind === BAN || ev.kind === TIMEOUT) {
        m.restricted = m.restricted.filter((r) => !(r.pubkey === target && r.type === ACTIONS[ev.kind]));
        m.restricted.push({ pubkey: target, type: ACTIONS[ev.kind], expires_at: expiration === undefined ? null : Number(expiration) });
      } else if (ev.kind === UNBAN || ev.kind === UNTIMEOUT) {
        const type = ev.kind === UNBAN ? 'ban' : 'timeout';
        m.restricted = m.restricted.filter((r) => !(r.pubkey === target && r.type === type));
      } else if (ev.kind === RESOLVE) {
        const report = m.reports.find((r) => r.id === api.tagValue(ev, 'report'));
        if (report) report.status = api.tagValue(ev, 'status');
      }
      m.audit.unshift({ action: ACTIONS[ev.kind], actor: ev.pubkey, target: target ?? api.tagValue(ev, 'report'), event_id: ev.id });
    },
  };
}

// The moderation family on the stand-in relay: with options.moderationAdmins (a list of public keys),
// only those keys may read "/moderation/*" (403 otherwise) and submit the moderation kinds 9040-9044
// (refused with "restricted: ..." otherwise). Accepted actions update the rows the reads serve:
// bans and timeouts enter the restricted list, lifts remove them, resolutions set a report's status,
// and every action adds an audit row (newest first). Without the option every key counts as an admin.
const KINDS = { 9040: 'ban', 9041: 'unban', 9042: 'timeout', 9043: 'untimeout', 9044: 'resolve' };

export function register(api) {
  const admins = api.options.moderationAdmins ? new Set(api.options.moderationAdmins) : null;
  const isAdmin = (pubkey) => !admins || admins.has(pubkey);
  const NOT_ADMIN = 'restricted: not a community admin';

  return {
    route(ctx) {
      if (!/^\/moderation\/(reports|restricted|audit)$/.test(ctx.path) || ctx.method !== 'GET') return undefined;
      if (ctx.auth?.ok && !isAdmin(ctx.auth.pubkey)) return api.jsonReply(403, { error: NOT_ADMIN });
      return undefined;
    },
    onEvent(ev) {
      if (!(ev.kind in KINDS)) return undefined;
      if (!isAdmin(ev.pubkey)) return { accepted: false, message: NOT_ADMIN };
      return undefined;
    },
    afterStore(ev, result) {
      const action = KINDS[ev.kind];
      if (!action || !result.accepted || result.message !== '') return;
      const mod = api.relay().moderation;
      const target = api.tagValue(ev, 'p');
      const expires = api.tagValue(ev, 'expiration');
      if (action === 'ban' || action === 'timeout') {
        mod.restricted = mod.restricted.filter((r) => !(r.pubkey === target && r.kind === action));
        mod.restricted.push({ pubkey: target, kind: action, expires_at: expires === undefined ? null : Number(expires) });
      } else if (action === 'unban' || action === 'untimeout') {
        const lifted = action === 'unban' ? 'ban' : 'timeout';
        mod.restricted = mod.restricted.filter((r) => !(r.pubkey === target && r.kind === lifted));
      } else {
        const report = mod.reports.find((r) => r.id === api.tagValue(ev, 'report'));
        if (report) report.status = api.tagValue(ev, 'status');
      }
      mod.audit.unshift({ action, actor: ev.pubkey, target: target ?? api.tagValue(ev, 'report'), event_id: ev.id,
        created_at: ev.created_at });
    },
  };
}

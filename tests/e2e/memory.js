// Memory records (kind 30174) made and read with nostr-tools and @noble/hashes alone, independently of
// sorn: NIP-44 v2 under the agent-owner conversation key, the d tag an HMAC of the slug.
import * as nip44 from 'nostr-tools/nip44';
import { finalizeEvent, getPublicKey } from 'nostr-tools/pure';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';

export const MEMORY_KIND = 30174;

export function conversationKey(sk, peerPk) {
  return nip44.v2.utils.getConversationKey(sk, peerPk);
}

// HMAC-SHA256 under the conversation key over the versioned domain, a zero byte and the slug.
export function dTag(convKey, slug) {
  const domain = utf8ToBytes('agent-memory/v1/d-tag');
  const s = utf8ToBytes(slug);
  const msg = new Uint8Array(domain.length + 1 + s.length);
  msg.set(domain, 0);
  msg.set(s, domain.length + 1);
  return bytesToHex(hmac(sha256, convKey, msg));
}

// A signed record by the agent for the owner. value: a string, or null for a tombstone; slug "core" takes
// the value as its profile. `dSlug` addresses it under another slug's d tag (a re-addressed copy).
export function makeRecord(agentSk, ownerPk, slug, value, createdAt, { dSlug = slug, convKey } = {}) {
  const key = convKey ?? conversationKey(agentSk, ownerPk);
  const body = slug === 'core' ? { slug, profile: value } : { slug, value };
  return finalizeEvent(
    {
      kind: MEMORY_KIND,
      created_at: createdAt,
      tags: [['d', dTag(key, dSlug)], ['p', ownerPk]],
      content: nip44.v2.encrypt(JSON.stringify(body), key),
    },
    agentSk,
  );
}

// The body of a record, decrypted with the owner's secret key.
export function readRecord(ev, ownerSk) {
  return JSON.parse(nip44.v2.decrypt(ev.content, conversationKey(ownerSk, ev.pubkey)));
}

export const publicKey = getPublicKey;

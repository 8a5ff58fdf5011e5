// The stand-in transcription service: accounts, tokens, e-mailed codes,
// dictionary, support tickets, billing and the transcription routes.
// Every handler returns a reply description that the server writes
// (the same form a scripted reply takes).

import { randomBytes, randomInt } from 'node:crypto';

export const DEFAULT_SEED = {
  users: [{ email: 'user@vernel.test', password: 'password123', token: 'test-token' }],
};

export function defaultConfig() {
  return {
    previewConfig: { window_sec: 7, tick_sec: 3, incremental_enabled: false },
    previewText: 'hello from the test service',
    transcript: { raw: 'hello from the test service', clean: 'Hello from the test service.' },
    streamDelayMs: 0,
    fixedCode: null,
    codeTtlMs: 10 * 60 * 1000,
  };
}

function defaultBilling() {
  return {
    plan: 'free',
    legacy_unlimited: false,
    active_until: null,
    quota: {
      used_audio_seconds: 0,
      monthly_audio_seconds: 1800,
      daily_used_audio_seconds: 0,
      daily_audio_seconds: null,
      parallel_cap: 2,
    },
    prices: { lite_monthly: 49000, pro_monthly: 99000, ultra_monthly: 199000 },
    payg: {
      available: false,
      enabled: false,
      kopeks_per_minute: 150,
      used_kopeks_this_month: 0,
      monthly_cap_kopeks: 100000,
    },
  };
}

const PLANS_FOR_CHECKOUT = new Set(['lite_monthly', 'pro_monthly', 'ultra_monthly']);
const MAX_TERMS = 100;
const MAX_TERM_LENGTH = 64;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function deepMerge(into, patch) {
  for (const [k, v] of Object.entries(patch)) {
    if (isObject(v) && isObject(into[k])) deepMerge(into[k], v);
    else into[k] = structuredClone(v);
  }
  return into;
}

function json(status, body) {
  return { status, json: body };
}

const unauthorized = () => json(401, { error: 'unauthorized' });
const badRequest = (error) => json(400, { error });

function normalEmail(v) {
  if (typeof v !== 'string') return null;
  const e = v.trim().toLowerCase();
  return /^[^\s@]+@[^\s@]+$/.test(e) ? e : null;
}

// Seconds of audio in a 16-bit PCM WAV, or null when the bytes are not a WAV.
export function wavSeconds(buf) {
  if (buf.length < 12 || buf.toString('latin1', 0, 4) !== 'RIFF' || buf.toString('latin1', 8, 12) !== 'WAVE') {
    return null;
  }
  let pos = 12;
  let byteRate = 0;
  while (pos + 8 <= buf.length) {
    const id = buf.toString('latin1', pos, pos + 4);
    const size = buf.readUInt32LE(pos + 4);
    if (id === 'fmt ' && pos + 16 <= buf.length) byteRate = buf.readUInt32LE(pos + 16);
    if (id === 'data') {
      if (!byteRate) return null;
      return Math.min(size, buf.length - pos - 8) / byteRate;
    }
    pos += 8 + size + (size % 2);
  }
  return null;
}

// Splits a text into word-sized deltas that join back to the text.
function deltas(text) {
  return text.match(/\S+\s*|\s+/g) || [];
}

export class ServiceState {
  constructor(seed = DEFAULT_SEED) {
    this.startSeed = structuredClone(seed);
    this.reset();
  }

  reset() {
    // Streams cut off by a reset must not write into the state after it.
    this.generation = (this.generation ?? 0) + 1;
    this.users = new Map();
    this.tokens = new Map();
    this.codes = new Map();
    this.outbox = [];
    this.results = new Map();
    this.active = new Map();
    this.config = defaultConfig();
    this.nextTicketId = 1;
    this.nextReplyId = 1;
    this.seed(this.startSeed);
  }

  newToken(email) {
    const token = `tok_${randomBytes(16).toString('hex')}`;
    this.tokens.set(token, email);
    return token;
  }

  ensureUser(email) {
    let user = this.users.get(email);
    if (!user) {
      user = { email, password: null, dictionary: [], tickets: [], billing: defaultBilling() };
      this.users.set(email, user);
    }
    return user;
  }

  // Adds or updates users; fields not given keep their value, billing is
  // merged member by member. Every seeded user comes back with a token.
  seed(spec) {
    const out = [];
    for (const u of spec?.users ?? []) {
      const email = normalEmail(u.email);
      if (!email) throw new Error(`seed: bad e-mail ${JSON.stringify(u.email)}`);
      const user = this.ensureUser(email);
      if (u.password !== undefined) user.password = u.password;
      if (u.dictionary !== undefined) user.dictionary = [...u.dictionary];
      if (u.billing !== undefined) deepMerge(user.billing, u.billing);
      if (u.tickets !== undefined) user.tickets = u.tickets.map((t) => this.makeTicket(t));
      let token = u.token;
      if (typeof token === 'string' && token) this.tokens.set(token, email);
      else token = this.newToken(email);
      out.push({ email, token });
    }
    return out;
  }

  makeTicket(t) {
    const now = new Date().toISOString();
    const id = t.id ?? this.nextTicketId++;
    if (typeof id === 'number' && id >= this.nextTicketId) this.nextTicketId = id + 1;
    return {
      id,
      subject: t.subject ?? '',
      status: t.status ?? 'open',
      created_at: t.created_at ?? now,
      updated_at: t.updated_at ?? t.created_at ?? now,
      body: t.body ?? '',
      replies: (t.replies ?? []).map((r) => ({
        id: r.id ?? this.nextReplyId++,
        is_admin: r.is_admin ?? 0,
        body: r.body ?? '',
        created_at: r.created_at ?? now,
      })),
    };
  }

  snapshot() {
    return {
      users: [...this.users.values()].map((u) => structuredClone(u)),
      tokens: Object.fromEntries(this.tokens),
      results: Object.fromEntries([...this.results].map(([k, v]) => [k, v.result])),
      active: Object.fromEntries(this.active),
      config: this.config,
    };
  }

  userOf(headers) {
    const m = /^Bearer (.+)$/.exec(headers.authorization || '');
    if (!m) return null;
    const email = this.tokens.get(m[1]);
    return email ? this.users.get(email) ?? null : null;
  }

  signIn(user) {
    return json(200, { token: this.newToken(user.email), user: { email: user.email } });
  }

  // ctx: { method, path, query: URLSearchParams, headers, json, parts }
  handle(ctx) {
    const { method, path } = ctx;
    const route = ROUTES[`${method} ${path}`];
    if (route) return route.call(this, ctx);
    const ticket = /^\/api\/support\/([^/]+)(\/reply)?$/.exec(path);
    if (ticket && path !== '/api/support/me') {
      const user = this.userOf(ctx.headers);
      if (!user) return unauthorized();
      let id;
      try {
        id = decodeURIComponent(ticket[1]);
      } catch {
        return json(404, { error: 'ticket not found' });
      }
      if (ticket[2] && method === 'POST') return this.ticketReply(ctx, user, id);
      if (!ticket[2] && method === 'GET') return this.ticketThread(user, id);
      return json(405, { error: 'method not allowed' });
    }
    if (KNOWN_PATHS.has(path)) return json(405, { error: 'method not allowed' });
    return json(404, { error: 'not found' });
  }

  // --- sign-in -----------------------------------------------------------

  checkEmail(ctx) {
    const email = normalEmail(ctx.json?.email);
    if (!email) return badRequest('valid email required');
    return json(200, { hasPassword: Boolean(this.users.get(email)?.password) });
  }

  requestCode(ctx) {
    const email = normalEmail(ctx.json?.email);
    if (!email) return badRequest('valid email required');
    const code = this.config.fixedCode ?? String(randomInt(0, 1000000)).padStart(6, '0');
    this.codes.set(email, { code, expires: Date.now() + this.config.codeTtlMs });
    this.outbox.push({ email, code, sent_at: new Date().toISOString() });
    return json(200, { ok: true });
  }

  verify(ctx) {
    const email = normalEmail(ctx.json?.email);
    const code = ctx.json?.code;
    if (!email || typeof code !== 'string') return badRequest('email and code required');
    const sent = this.codes.get(email);
    if (!sent || sent.code !== code || sent.expires < Date.now()) {
      return badRequest('invalid or expired code');
    }
    this.codes.delete(email);
    return this.signIn(this.ensureUser(email));
  }

  login(ctx) {
    const email = normalEmail(ctx.json?.email);
    const user = email && this.users.get(email);
    if (!user || !user.password || user.password !== ctx.json?.password) {
      return json(401, { error: 'invalid email or password' });
    }
    return this.signIn(user);
  }

  logout(ctx) {
    if (!this.userOf(ctx.headers)) return unauthorized();
    this.tokens.delete(/^Bearer (.+)$/.exec(ctx.headers.authorization)[1]);
    return json(200, { ok: true });
  }

  setPassword(ctx, user) {
    const { newPassword, currentPassword } = ctx.json ?? {};
    if (typeof newPassword !== 'string' || newPassword.length < 8) {
      return badRequest('password must be at least 8 characters');
    }
    if (user.password && currentPassword !== user.password) {
      return json(403, { error: 'current password is wrong' });
    }
    user.password = newPassword;
    return json(200, { ok: true });
  }

  // --- transcription -----------------------------------------------------

  audioOf(ctx) {
    if (!ctx.parts) return { error: badRequest('multipart body required') };
    const audio = ctx.parts.find((p) => p.name === 'audio');
    if (!audio || !audio.data.length) return { error: badRequest('audio missing') };
    const seconds = wavSeconds(audio.data);
    if (seconds === null) return { error: badRequest('audio is not a WAV file') };
    return { seconds };
  }

  transcribe(ctx, user) {
    const preview = ctx.query.get('preview') === '1';
    const stream = ctx.query.get('stream') === '1';
    if (preview === stream) return badRequest('preview=1 or stream=1 required');
    const { error, seconds } = this.audioOf(ctx);
    if (error) return error;
    if (preview) return json(200, { raw: this.config.previewText });

    const field = (name) => ctx.parts.find((p) => p.name === name && p.filename === undefined)?.data.toString('utf8');
    const cap = user.billing.quota.parallel_cap ?? 1;
    const current = this.active.get(user.email) ?? 0;
    if (current >= cap) return json(429, { error: 'concurrent_limit_reached', current, cap });
    if (!this.charge(user, seconds)) return json(402, { error: 'quota_exceeded' });

    const requestId = ctx.query.get('session_id') || field('client_request_id') || null;
    const { raw } = this.config.transcript;
    const clean = field('postprocess') === 'false' ? raw : this.config.transcript.clean;
    const delayMs = this.config.streamDelayMs;
    const pieces = [{ json: { type: 'raw', text: raw }, delayMs }];
    if (field('postprocess') !== 'false') {
      for (const d of deltas(clean)) pieces.push({ json: { type: 'delta', text: d }, delayMs });
    }
    pieces.push({ json: { type: 'done', text: clean }, delayMs });

    this.active.set(user.email, current + 1);
    if (requestId) this.results.set(requestId, { owner: user.email, result: { status: 'processing' } });
    const generation = this.generation;
    return {
      status: 200,
      headers: { 'content-type': 'application/x-ndjson; charset=utf-8' },
      pieces,
      // The work is done on our side whether or not the client read it all.
      onEnd: () => {
        if (generation !== this.generation) return;
        this.active.set(user.email, Math.max(0, (this.active.get(user.email) ?? 1) - 1));
        if (requestId) this.results.set(requestId, { owner: user.email, result: { status: 'done', text: clean } });
      },
    };
  }

  // Books the audio against the allowance; false when it is used up.
  charge(user, seconds) {
    const { quota, payg, legacy_unlimited: unlimited } = user.billing;
    if (!unlimited) {
      const monthOver = quota.monthly_audio_seconds > 0 && quota.used_audio_seconds >= quota.monthly_audio_seconds;
      const dayOver = quota.daily_audio_seconds != null && quota.daily_used_audio_seconds >= quota.daily_audio_seconds;
      if (monthOver || dayOver) {
        if (!payg.enabled || payg.used_kopeks_this_month >= payg.monthly_cap_kopeks) return false;
        payg.used_kopeks_this_month += Math.ceil((seconds / 60) * payg.kopeks_per_minute);
      }
    }
    quota.used_audio_seconds += seconds;
    quota.daily_used_audio_seconds += seconds;
    return true;
  }

  result(ctx, user) {
    const id = ctx.query.get('request_id');
    if (!id) return badRequest('request_id required');
    const r = this.results.get(id);
    if (!r || (r.owner !== null && r.owner !== user.email)) return json(200, { status: 'unknown' });
    return json(200, r.result);
  }

  setResult(requestId, result) {
    this.results.set(requestId, { owner: null, result });
  }

  preflight(_ctx, user) {
    return json(200, {
      concurrent_cap: user.billing.quota.parallel_cap ?? 1,
      concurrent_used: this.active.get(user.email) ?? 0,
    });
  }

  // --- dictionary --------------------------------------------------------

  termOf(ctx) {
    const term = ctx.json?.term;
    return typeof term === 'string' ? term.trim() : null;
  }

  dictionaryAdd(ctx, user) {
    const term = this.termOf(ctx);
    if (!term) return badRequest('term required');
    if (user.dictionary.some((t) => t.toLowerCase() === term.toLowerCase())) {
      return json(409, { error: 'term already in dictionary', terms: user.dictionary });
    }
    if (term.length > MAX_TERM_LENGTH) return json(422, { error: `term too long (max ${MAX_TERM_LENGTH})` });
    if (user.dictionary.length >= MAX_TERMS) return json(422, { error: `dictionary full (max ${MAX_TERMS})` });
    user.dictionary.push(term);
    return json(200, { terms: user.dictionary });
  }

  dictionaryDelete(ctx, user) {
    const term = this.termOf(ctx);
    if (!term) return badRequest('term required');
    const i = user.dictionary.indexOf(term);
    // The front end renders the list of a 404 too, so it carries one.
    if (i < 0) return json(404, { error: 'term not in dictionary', terms: user.dictionary });
    user.dictionary.splice(i, 1);
    return json(200, { terms: user.dictionary });
  }

  // --- support -----------------------------------------------------------

  publicTicket(t) {
    const { replies: _replies, ...rest } = t;
    return rest;
  }

  openTicket(ctx, user) {
    const subject = typeof ctx.json?.subject === 'string' ? ctx.json.subject.trim() : '';
    const body = typeof ctx.json?.body === 'string' ? ctx.json.body.trim() : '';
    if (!subject || !body) return badRequest('subject and body are required');
    if (subject.length > 200 || body.length > 10000) return badRequest('subject or body too long');
    const ticket = this.makeTicket({ subject, body });
    user.tickets.push(ticket);
    return json(201, { ticket: this.publicTicket(ticket) });
  }

  myTickets(_ctx, user) {
    const time = (t) => new Date(t.updated_at).getTime() || 0;
    const tickets = [...user.tickets].sort((a, b) => time(b) - time(a));
    return json(200, { tickets: tickets.map((t) => this.publicTicket(t)) });
  }

  findTicket(user, id) {
    return user.tickets.find((t) => String(t.id) === id);
  }

  ticketThread(user, id) {
    const t = this.findTicket(user, id);
    if (!t) return json(404, { error: 'ticket not found' });
    return json(200, { ticket: this.publicTicket(t), replies: t.replies });
  }

  ticketReply(ctx, user, id) {
    const t = this.findTicket(user, id);
    if (!t) return json(404, { error: 'ticket not found' });
    if (t.status === 'closed') return json(409, { error: 'ticket is closed' });
    const body = typeof ctx.json?.body === 'string' ? ctx.json.body.trim() : '';
    if (!body) return badRequest('body required');
    const reply = { id: this.nextReplyId++, is_admin: 0, body, created_at: new Date().toISOString() };
    t.replies.push(reply);
    t.updated_at = reply.created_at;
    return json(201, { reply });
  }

  // --- billing and restyling ---------------------------------------------

  billingStatus(_ctx, user) {
    return json(200, user.billing);
  }

  checkout(ctx) {
    const plan = ctx.json?.plan;
    if (!PLANS_FOR_CHECKOUT.has(plan)) return badRequest('unknown plan');
    return json(200, { redirectUrl: `https://checkout.invalid/pay?plan=${plan}` });
  }

  paygToggle(ctx, user) {
    const enabled = ctx.json?.enabled;
    if (typeof enabled !== 'boolean') return badRequest('enabled must be true or false');
    if (!user.billing.payg.available) return json(403, { error: 'pay-as-you-go is not available for this account' });
    user.billing.payg.enabled = enabled;
    return json(200, { enabled });
  }

  normalize(ctx) {
    const { text, style } = ctx.json ?? {};
    if (typeof text !== 'string' || typeof style !== 'string' || !style) return badRequest('text and style required');
    return json(200, { text: `[${style}] ${text}` });
  }
}

// Routes that need a signed-in user get it as their second argument.
function authed(fn) {
  return function (ctx) {
    const user = this.userOf(ctx.headers);
    return user ? fn.call(this, ctx, user) : unauthorized();
  };
}

const P = ServiceState.prototype;
const ROUTES = {
  'POST /auth/check-email': P.checkEmail,
  'POST /auth/request': P.requestCode,
  'POST /auth/verify': P.verify,
  'POST /auth/login': P.login,
  'POST /auth/logout': P.logout,
  'POST /auth/set-password': authed(P.setPassword),
  'GET /preview-config': authed(function () {
    return json(200, this.config.previewConfig);
  }),
  'POST /transcribe': authed(P.transcribe),
  'GET /transcribe/result': authed(P.result),
  'GET /api/quota/preflight': authed(P.preflight),
  'GET /dictionary': authed((_ctx, user) => json(200, { terms: user.dictionary })),
  'POST /dictionary': authed(P.dictionaryAdd),
  'DELETE /dictionary': authed(P.dictionaryDelete),
  'POST /api/support': authed(P.openTicket),
  'GET /api/support/me': authed(P.myTickets),
  'GET /billing/status': authed(P.billingStatus),
  'POST /billing/checkout': authed(P.checkout),
  'POST /billing/payg/toggle': authed(P.paygToggle),
  'POST /normalize': authed(P.normalize),
};
const KNOWN_PATHS = new Set(Object.keys(ROUTES).map((k) => k.split(' ')[1]));

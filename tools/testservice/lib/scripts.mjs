// Scripted replies: "for the next N requests matching method and path,
// answer like this". Specs are checked when they are added so that a typo in
// a test fails at once instead of silently never matching.

const REPLY_KEYS = new Set(['status', 'json', 'text', 'base64', 'headers', 'delayMs', 'stall', 'drop', 'pieces', 'end']);
const PIECE_KEYS = new Set(['text', 'json', 'base64', 'delayMs']);
const ENDS = new Set(['close', 'drop', 'stall']);

function fail(msg) {
  throw new Error(`script: ${msg}`);
}

function checkDelay(v, where) {
  if (v !== undefined && !(Number.isFinite(v) && v >= 0)) fail(`${where}delayMs must be a number >= 0`);
}

function checkReply(r) {
  if (r === null || typeof r !== 'object' || Array.isArray(r)) fail('reply must be an object');
  for (const k of Object.keys(r)) if (!REPLY_KEYS.has(k)) fail(`unknown reply key "${k}"`);
  if (r.status !== undefined && !(Number.isInteger(r.status) && r.status >= 100 && r.status <= 599)) {
    fail('status must be an integer 100-599');
  }
  const bodies = ['json', 'text', 'base64', 'pieces'].filter((k) => r[k] !== undefined);
  if (bodies.length > 1) fail(`give one of json, text, base64, pieces (got ${bodies.join(', ')})`);
  if (r.text !== undefined && typeof r.text !== 'string') fail('text must be a string');
  if (r.base64 !== undefined && typeof r.base64 !== 'string') fail('base64 must be a string');
  if (r.headers !== undefined) {
    if (r.headers === null || typeof r.headers !== 'object') fail('headers must be an object');
    for (const [k, v] of Object.entries(r.headers)) if (typeof v !== 'string') fail(`header "${k}" must be a string`);
  }
  checkDelay(r.delayMs, '');
  if (r.stall !== undefined && typeof r.stall !== 'boolean') fail('stall must be true or false');
  if (r.drop !== undefined && typeof r.drop !== 'boolean') fail('drop must be true or false');
  if (r.stall && r.drop) fail('stall and drop exclude each other');
  if (r.end !== undefined) {
    if (!ENDS.has(r.end)) fail('end must be "close", "drop" or "stall"');
    if (r.pieces === undefined) fail('end needs pieces');
  }
  if (r.pieces !== undefined) {
    if (!Array.isArray(r.pieces)) fail('pieces must be an array');
    r.pieces.forEach((p, i) => {
      if (p === null || typeof p !== 'object') fail(`piece ${i} must be an object`);
      for (const k of Object.keys(p)) if (!PIECE_KEYS.has(k)) fail(`unknown key "${k}" in piece ${i}`);
      const kinds = ['text', 'json', 'base64'].filter((k) => p[k] !== undefined);
      if (kinds.length !== 1) fail(`piece ${i} needs exactly one of text, json, base64`);
      if (p.text !== undefined && typeof p.text !== 'string') fail(`piece ${i}: text must be a string`);
      if (p.base64 !== undefined && typeof p.base64 !== 'string') fail(`piece ${i}: base64 must be a string`);
      checkDelay(p.delayMs, `piece ${i}: `);
    });
  }
}

// A reply that names no answer of its own only delays the normal one.
export function answersItself(r) {
  return ['status', 'json', 'text', 'base64', 'pieces', 'stall', 'drop'].some((k) => r[k] !== undefined);
}

export class Scripts {
  constructor() {
    this.list = [];
    this.nextId = 1;
  }

  clear() {
    this.list = [];
  }

  remove(id) {
    const before = this.list.length;
    this.list = this.list.filter((s) => s.id !== id);
    return this.list.length !== before;
  }

  add(spec) {
    if (spec === null || typeof spec !== 'object') fail('spec must be an object');
    const method = spec.method === undefined ? '*' : spec.method;
    if (typeof method !== 'string' || !method) fail('method must be a string');
    if (typeof spec.path !== 'string' || !spec.path.startsWith('/')) fail('path must start with "/"');
    if (spec.path.startsWith('/__control')) fail('control routes cannot be scripted');
    let [path, qs] = spec.path.split(/\?(.*)/s);
    const query = Object.fromEntries(new URLSearchParams(qs || ''));
    if (spec.query !== undefined) {
      if (spec.query === null || typeof spec.query !== 'object') fail('query must be an object');
      for (const [k, v] of Object.entries(spec.query)) query[k] = String(v);
    }
    const times = spec.times ?? null;
    if (times !== null && !(Number.isInteger(times) && times > 0)) fail('times must be a positive integer or null');
    checkReply(spec.reply ?? {});
    const prefix = path.endsWith('*');
    if (prefix) path = path.slice(0, -1);
    const script = {
      id: this.nextId++,
      method: method.toUpperCase(),
      path,
      prefix,
      query,
      remaining: times,
      used: 0,
      reply: spec.reply ?? {},
    };
    this.list.push(script);
    return script;
  }

  // The first script that matches and has uses left; using it counts.
  take(method, path, searchParams) {
    for (const s of this.list) {
      if (s.remaining === 0) continue;
      if (s.method !== '*' && s.method !== method) continue;
      if (s.prefix ? !path.startsWith(s.path) : path !== s.path) continue;
      if (!Object.entries(s.query).every(([k, v]) => searchParams.get(k) === v)) continue;
      if (s.remaining !== null) s.remaining -= 1;
      s.used += 1;
      return s;
    }
    return null;
  }

  describe() {
    return this.list.map(({ id, method, path, prefix, query, remaining, used, reply }) => ({
      id,
      method,
      path: prefix ? `${path}*` : path,
      query,
      remaining,
      used,
      reply,
    }));
  }
}

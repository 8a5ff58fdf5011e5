// Control API for the tests: request log, scripted replies, state and
// configuration. JSON in and out, under a prefix the service never uses.

export const CONTROL_PREFIX = '/__control';
const MAX_WAIT_MS = 60000;

const ok = (json) => ({ status: 200, json });
const bad = (error) => ({ status: 400, json: { error } });
const notFound = () => ({ status: 404, json: { error: 'no such control route' } });

function jsonBody(body) {
  if (!body.length) return {};
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    throw new Error('control body is not JSON');
  }
}

function logFilter(q) {
  return { method: q.get('method') || undefined, path: q.get('path') || undefined, since: q.get('since') || undefined };
}

async function waitForLog(svc, q) {
  const count = Number(q.get('count') ?? 1);
  const timeoutMs = Number(q.get('timeoutMs') ?? 5000);
  if (!Number.isInteger(count) || count < 1) return bad('count must be a positive integer');
  if (!Number.isFinite(timeoutMs) || timeoutMs < 0 || timeoutMs > MAX_WAIT_MS) {
    return bad(`timeoutMs must be 0-${MAX_WAIT_MS}`);
  }
  const filter = logFilter(q);
  const found = await svc.log.wait(filter, count, timeoutMs);
  if (found) return ok({ entries: found });
  return { status: 408, json: { error: 'timeout', entries: svc.log.filter(filter) } };
}

function partBytes(svc, seq, name) {
  const part = svc.log.partData.get(seq)?.find((p) => p.name === name);
  if (!part) return notFound();
  return { status: 200, base64: part.data.toString('base64'), headers: { 'content-type': part.contentType || 'application/octet-stream' } };
}

export async function handleControl(svc, method, url, body) {
  const route = url.pathname.slice(CONTROL_PREFIX.length) || '/';
  const q = url.searchParams;
  try {
    const key = `${method} ${route}`;
    switch (key) {
      case 'GET /health':
        return ok({ ok: true, port: svc.port });
      case 'POST /reset':
        svc.reset();
        return ok({ ok: true });
      case 'GET /log':
        return ok({ entries: svc.log.filter(logFilter(q)) });
      case 'DELETE /log':
        svc.log.clear();
        return ok({ ok: true });
      case 'GET /log/wait':
        return await waitForLog(svc, q);
      case 'GET /scripts':
        return ok({ scripts: svc.scripts.describe() });
      case 'POST /scripts':
        return ok({ id: svc.scripts.add(jsonBody(body)).id });
      case 'DELETE /scripts':
        svc.scripts.clear();
        return ok({ ok: true });
      case 'POST /seed':
        return ok({ users: svc.state.seed(jsonBody(body)) });
      case 'GET /state':
        return ok(svc.state.snapshot());
      case 'GET /config':
        return ok(svc.state.config);
      case 'POST /config': {
        const patch = jsonBody(body);
        const unknown = Object.keys(patch).filter((k) => !(k in svc.state.config));
        if (unknown.length) return bad(`unknown config keys: ${unknown.join(', ')}`);
        Object.assign(svc.state.config, patch);
        return ok(svc.state.config);
      }
      case 'GET /outbox':
        return ok({ codes: svc.state.outbox });
      case 'POST /results': {
        const { request_id: id, result } = jsonBody(body);
        if (typeof id !== 'string' || !id || result === null || typeof result !== 'object') {
          return bad('request_id (text) and result (object) required');
        }
        svc.state.setResult(id, result);
        return ok({ ok: true });
      }
      default:
        break;
    }
    const script = /^\/scripts\/(\d+)$/.exec(route);
    if (script && method === 'DELETE') {
      return svc.scripts.remove(Number(script[1])) ? ok({ ok: true }) : notFound();
    }
    const part = /^\/log\/(\d+)\/parts\/([^/]+)$/.exec(route);
    if (part && method === 'GET') return partBytes(svc, Number(part[1]), decodeURIComponent(part[2]));
    return notFound();
  } catch (e) {
    return bad(e.message);
  }
}

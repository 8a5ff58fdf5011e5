#!/usr/bin/env node
// Local stand-in for the transcription service, for the test suites.
//   node tools/testservice/server.mjs [--port 47180] [--host 127.0.0.1]
//        [--seed seed.json] [--exit-with-stdin]
// The first line on stdout is "listening <port>" (useful with --port 0).

import { readFileSync } from 'node:fs';
import { createTestService } from './lib/server.mjs';
import { DEFAULT_SEED } from './lib/service.mjs';

function usage(msg) {
  process.stderr.write(`testservice: ${msg}\n`
    + 'usage: server.mjs [--port N] [--host ADDR] [--seed FILE] [--exit-with-stdin]\n');
  process.exit(2);
}

function parseArgs(argv) {
  const opts = { port: 47180, host: '127.0.0.1', seed: DEFAULT_SEED, exitWithStdin: false };
  for (let i = 0; i < argv.length; i++) {
    const [flag, inline] = argv[i].split(/=(.*)/s);
    const value = () => {
      const v = inline ?? argv[++i];
      if (v === undefined) usage(`${flag} needs a value`);
      return v;
    };
    switch (flag) {
      case '--port': {
        const v = value();
        const port = Number(v);
        if (!/^\d+$/.test(v) || port > 65535) usage(`bad port "${v}"`);
        opts.port = port;
        break;
      }
      case '--host':
        opts.host = value();
        break;
      case '--seed': {
        const file = value();
        try {
          opts.seed = JSON.parse(readFileSync(file, 'utf8'));
        } catch (e) {
          usage(`cannot read seed ${file}: ${e.message}`);
        }
        break;
      }
      case '--exit-with-stdin':
        opts.exitWithStdin = true;
        break;
      default:
        usage(`unknown argument "${argv[i]}"`);
    }
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
let svc;
try {
  svc = createTestService({ seed: opts.seed });
} catch (e) {
  usage(`bad seed: ${e.message}`);
}

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await svc.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
// A parent that dies without stopping us closes our stdin; go with it.
if (opts.exitWithStdin) {
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
}

svc.listen(opts.port, opts.host).then(
  (port) => process.stdout.write(`listening ${port}\n`),
  (e) => {
    process.stderr.write(`testservice: cannot listen on ${opts.host}:${opts.port}: ${e.message}\n`);
    process.exit(1);
  },
);

#!/usr/bin/env node
// A small MCP server over stdio that does what well-behaved servers rarely do,
// for the client's tests: pages its tool list, makes requests of its own with
// string and number ids, never answers one tool, exits in the middle of a call,
// writes many standard-error lines and a non-JSON stdout line, and starts a
// detached grandchild. Written for Pellox's tests; same licence as the project.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const received = [];
const waiting = new Map(); // id of our own request -> resolve
const send = (m) => process.stdout.write(JSON.stringify(m) + '\n');
const text = (t) => ({ content: [{ type: 'text', text: t }] });

for (let i = 1; i <= 250; i++) process.stderr.write(`edge stderr line ${i}\n`);
process.stdout.write('edge server banner on stdout\n');

const pages = {
  '': { tools: [{ name: 'received', description: 'What the server got', inputSchema: { type: 'object' } },
               { name: 'ask' }, { name: 'never' }], nextCursor: 'p2' },
  p2: { tools: [{ name: 'changed' }, { name: 'spawn' }, { name: 'exit' }, { name: 'media' }], nextCursor: 'p3' },
  p3: { tools: [{ name: 'fail' }, { name: 'rpcerror' }, { name: 'read file', title: 'Read a file' },
               { name: 'a.b' }, { name: 'a_b' }, { name: 'x'.repeat(70) }] },
};

function ask(method, id) {
  return new Promise((resolve) => { waiting.set(id, resolve); send({ jsonrpc: '2.0', id, method, params: {} }); });
}

async function call(name, args) {
  switch (name) {
    case 'received': return text(JSON.stringify(received));
    case 'ask': {
      const answers = await Promise.all([ask('sampling/createMessage', 's-1'), ask('ping', 99),
                                         ask('elicitation/create', 'e-2')]);
      return text(JSON.stringify(answers));
    }
    case 'never': return new Promise(() => {});
    case 'changed':
      send({ jsonrpc: '2.0', method: 'notifications/tools/list_changed' });
      pages.p3.tools.push({ name: 'added' });
      return text('changed');
    case 'spawn': {
      const child = spawn('sleep', ['300'], { detached: true, stdio: 'ignore' });
      child.unref();
      return text(String(child.pid));
    }
    case 'exit': process.stderr.write('edge server exiting on request\n'); process.exit(3); break;
    case 'media': return { content: [
      { type: 'text', text: 'two pictures and a sound' },
      { type: 'image', data: 'AAEC', mimeType: 'image/jpeg' },
      { type: 'image', data: 'AwQF' },
      { type: 'audio', data: 'BgcI' },
    ] };
    case 'fail': return { content: [{ type: 'text', text: 'it went wrong' }], isError: true };
    default: return text(`called ${name} with ${JSON.stringify(args)}`);
  }
}

createInterface({ input: process.stdin }).on('line', async (line) => {
  if (!line.trim()) return;
  const m = JSON.parse(line);
  received.push(m);
  if (m.id !== undefined && !m.method) { waiting.get(m.id)?.(m); waiting.delete(m.id); return; }
  if (m.id === undefined) return;
  const reply = (result) => send({ jsonrpc: '2.0', id: m.id, result });
  if (m.method === 'initialize') {
    reply({ protocolVersion: m.params.protocolVersion, capabilities: { tools: { listChanged: true } },
            serverInfo: { name: 'edge', version: '1.0.0' } });
  } else if (m.method === 'tools/list') {
    reply(pages[m.params?.cursor ?? '']);
  } else if (m.method === 'tools/call') {
    if (m.params.name === 'rpcerror') {
      send({ jsonrpc: '2.0', id: m.id, error: { code: -32602, message: 'bad' } });
      return;
    }
    reply(await call(m.params.name, m.params.arguments));
  } else {
    send({ jsonrpc: '2.0', id: m.id, error: { code: -32601, message: 'Method not found' } });
  }
});

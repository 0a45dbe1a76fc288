// An agent's view of `make run-headless`: a real MCP client library connects to the headless runtime's
// agent server with the token of mcp.json, lists the eight tools and calls two of them; a
// client with a wrong token is turned away. Exit 77 (skipped) without the library or when
// port 7330 is held by another program.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [binary, sdkDir] = process.argv.slice(2);
const SKIP = 77;

// Ends the runtime and removes its data directory; a failure does it too, as it exits at once.
let cleanUp = () => {};

function fail(why) {
  console.log('FAIL:', why);
  cleanUp();
  process.exit(1);
}

let sdk;
try {
  const require = createRequire(path.resolve(sdkDir, 'node_modules', 'resolve-from-here.js'));
  sdk = {
    ...require('@modelcontextprotocol/sdk/client/index.js'),
    ...require('@modelcontextprotocol/sdk/client/streamableHttp.js'),
  };
} catch (e) {
  console.log('skipped: no MCP client library under', sdkDir, '(run scripts/setup.sh)');
  process.exit(SKIP);
}

const guard = setTimeout(() => fail('no result within 120 s'), 120000);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovra-mcp-client-'));
const proc = spawn(binary, [], { env: { ...process.env, TOVRA_DATA_DIR: dir }, stdio: ['ignore', 'ignore', 'pipe'] });

cleanUp = () => {
  if (proc.exitCode === null)
    proc.kill('SIGKILL');
  fs.rmSync(dir, { recursive: true, force: true });
};

// The agent server's line on standard error.
const serverLine = await new Promise((resolve) => {
  let err = '';
  proc.stderr.on('data', (chunk) => {
    err += chunk.toString();
    const line = err.split('\n').find((l) => l.startsWith('[tovra-mcp] '));
    if (line !== undefined)
      resolve(line);
  });
  proc.on('exit', () => resolve('exited: ' + err));
});
if (serverLine === '[tovra-mcp] bind 7330 failed') {
  console.log('skipped: port 7330 is taken by another program');
  cleanUp();
  process.exit(SKIP);
}

try {
  if (serverLine !== '[tovra-mcp] http://127.0.0.1:7330/mcp')
    fail('agent server line ' + serverLine);
  const info = JSON.parse(fs.readFileSync(path.join(dir, 'mcp.json'), 'utf8'));

  const connect = async (token) => {
    const transport = new sdk.StreamableHTTPClientTransport(new URL(info.url), {
      requestInit: { headers: { Authorization: 'Bearer ' + token } },
    });
    const client = new sdk.Client({ name: 'tovra-test-agent', version: '1.0.0' });
    await client.connect(transport);
    return client;
  };

  let refused = false;
  try {
    await (await connect(info.token + '0')).close();
  } catch (e) {
    refused = true;
  }
  if (!refused)
    fail('a wrong token connected');

  const client = await connect(info.token);
  const server = client.getServerVersion();
  if (server?.name !== 'tovra')
    fail('server info ' + JSON.stringify(server));
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  if (JSON.stringify(names) !== JSON.stringify(info.tools) || names.length !== 8)
    fail('tools ' + JSON.stringify(names) + ' against mcp.json ' + JSON.stringify(info.tools));

  const apps = await client.callTool({ name: 'tovra_apps', arguments: {} });
  if (apps.isError || !Array.isArray(JSON.parse(apps.content[0].text)))
    fail('tovra_apps answered ' + JSON.stringify(apps));
  const missing = await client.callTool({ name: 'tovra_query', arguments: { collection: 'c' } });
  if (!missing.isError || missing.content[0].text !== '{"error":"missing app_id"}')
    fail('tovra_query without app_id answered ' + JSON.stringify(missing));
  await client.close();

  proc.kill('SIGINT');
  const code = await new Promise((resolve) => (proc.exitCode !== null ? resolve(proc.exitCode) : proc.on('exit', resolve)));
  if (code !== 0)
    fail('exit code ' + code + ' after SIGINT');
} finally {
  clearTimeout(guard);
  cleanUp();
}
console.log('ok');

// The tool server through the protocol's own client: the time from the
// start of the process to the first tools/list answer, then ping and
// tools/list round trips in one session. Run by bench/mcp.sh.
import path from "node:path";
import { pathToFileURL } from "node:url";
import { performance } from "node:perf_hooks";

const [cli, peer] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(path.join(peer, "node_modules/@modelcontextprotocol/sdk/dist/esm", p)).href);
const { Client } = await sdk("client/index.js");
const { StdioClientTransport } = await sdk("client/stdio.js");
const { EmptyResultSchema, ListToolsResultSchema, ResultSchema } = await sdk("types.js");

const starts = Number(process.env.STARTS ?? 20);
const rounds = Number(process.env.ROUNDS ?? 300);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(2);

async function open() {
  const transport = new StdioClientTransport({ command: cli, args: ["mcp"], env: process.env, stderr: "inherit" });
  const client = new Client({ name: "zentaruko-bench", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

const firstList = [];
for (let i = 0; i < starts; ++i) {
  const t0 = performance.now();
  const client = await open();
  await client.listTools();
  firstList.push(performance.now() - t0);
  await client.close();
}

const client = await open();
const ping = [];
const list = [];
const plain = [];
for (let i = 0; i < rounds; ++i) {
  // Interleaved, so that all three see the same machine.
  let t0 = performance.now();
  await client.request({ method: "ping" }, EmptyResultSchema);
  ping.push(performance.now() - t0);
  t0 = performance.now();
  await client.request({ method: "tools/list" }, ListToolsResultSchema);
  list.push(performance.now() - t0);
  // The same answer checked only as a result: the client's own checking
  // of every tool record left out.
  t0 = performance.now();
  await client.request({ method: "tools/list" }, ResultSchema);
  plain.push(performance.now() - t0);
}
await client.close();

console.log(`start to first tools/list answer: median ${ms(median(firstList))} ms, best ${ms(Math.min(...firstList))} ms (${starts} starts)`);
const best = (xs) => Math.min(...xs);
console.log(`ping round trip:       median ${ms(median(ping))} ms, best ${ms(best(ping))} ms`);
console.log(`tools/list round trip: median ${ms(median(list))} ms, best ${ms(best(list))} ms`);
console.log(`  (answer only checked as a result: median ${ms(median(plain))} ms, best ${ms(best(plain))} ms)`);
console.log(`tools/list / ping: median ${(median(list) / median(ping)).toFixed(2)}, best ${(best(list) / best(ping)).toFixed(2)}; ` +
            `without the client's tool checks ${(median(plain) / median(ping)).toFixed(2)} (at most 2 wanted)`);

#!/usr/bin/env python3
"""The tool server's answers under the stateless revision against that
revision's published schema (the extract beside this file), and the same
requests under an initialized older session without the new fields.

Usage: schema_check.py ZENTARUKO_CLI SCHEMA [TOOLS_CACHE]"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

cli, schema_path = sys.argv[1], sys.argv[2]
cache = sys.argv[3] if len(sys.argv) > 3 else ""
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
failures = []


def validator(name):
    return jsonschema.Draft202012Validator({"$ref": "#/$defs/" + name, "$defs": schema["$defs"]})


def check(what, value, name):
    errors = sorted(validator(name).iter_errors(value), key=str)
    for e in errors[:3]:
        failures.append(f"{what}: not a {name}: {e.message} at {list(e.absolute_path)}")


def session(lines, args=()):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"))
        if cache and os.path.exists(cache):
            os.makedirs(os.path.join(home, "state", "zentaruko"))
            shutil.copy(cache, os.path.join(home, "state", "zentaruko", "tools.cache"))
        text = "".join(json.dumps(line) + "\n" for line in lines)
        done = subprocess.run([cli, "mcp", *args], input=text.encode(), capture_output=True, env=env, timeout=120)
        answers = [json.loads(line) for line in done.stdout.decode().splitlines()]
        return {a.get("id"): a for a in answers}


META = {"io.modelcontextprotocol/protocolVersion": "2026-07-28",
        "io.modelcontextprotocol/clientCapabilities": {},
        "io.modelcontextprotocol/clientInfo": {"name": "check", "version": "1"}}


def req(i, method, **params):
    return {"jsonrpc": "2.0", "id": i, "method": method, "params": params}


# Each request of the stateless revision and the definition its result has.
CASES = [
    ("server/discover", {}, "DiscoverResult"),
    ("tools/list", {}, "ListToolsResult"),
    ("prompts/list", {}, "ListPromptsResult"),
    ("resources/list", {}, "ListResourcesResult"),
    ("resources/templates/list", {}, "ListResourceTemplatesResult"),
    ("completion/complete", {"ref": {"type": "ref/prompt", "name": "x"}, "argument": {"name": "a", "value": ""}},
     "CompleteResult"),
    ("tools/call", {"name": "list_operations", "arguments": {}}, "CallToolResult"),
    ("tools/call", {"name": "no_such_tool"}, "CallToolResult"),
]
CACHEABLE = {"server/discover", "tools/list", "prompts/list", "resources/list", "resources/templates/list"}

for args, tools in (((), 37), (("--open-editor",), 38)):
    answers = session([req(i, m, _meta=META, **p) for i, (m, p, _) in enumerate(CASES)] +
                      [req(99, "tools/list", _meta=dict(META, **{
                          "io.modelcontextprotocol/protocolVersion": "2099-01-01"}))], args)
    for i, (method, _, name) in enumerate(CASES):
        answer = answers.get(i)
        if not answer or "result" not in answer:
            failures.append(f"{method} {args}: no result: {answer}")
            continue
        check(f"{method} {args}", answer, "JSONRPCResultResponse")
        check(f"{method} {args}", answer["result"], name)
        if answer["result"].get("resultType") != "complete":
            failures.append(f"{method}: resultType {answer['result'].get('resultType')!r}")
        if method in CACHEABLE and answer["result"].get("cacheScope") != "public":
            failures.append(f"{method}: cacheScope {answer['result'].get('cacheScope')!r}")
    discovered = answers.get(0, {}).get("result", {})
    if "serverInfo" in discovered:
        failures.append("server/discover: serverInfo at the top level")
    info = discovered.get("_meta", {}).get("io.modelcontextprotocol/serverInfo", {})
    if (info.get("name"), info.get("version")) != ("zentaruko", "1.0.1"):
        failures.append(f"server/discover: server information under _meta: {info}")
    if discovered.get("supportedVersions", [None])[0] != "2026-07-28":
        failures.append(f"server/discover: versions {discovered.get('supportedVersions')}")
    listed = answers.get(1, {}).get("result", {}).get("tools", [])
    if len(listed) != tools:
        failures.append(f"tools/list {args}: {len(listed)} tools, not {tools}")
    if answers.get(6, {}).get("result", {}).get("isError") is not False:
        failures.append(f"list_operations failed: {answers.get(6)}")
    if answers.get(7, {}).get("result", {}).get("isError") is not True:
        failures.append(f"an unknown tool did not fail: {answers.get(7)}")
    check("an unnamed version", answers.get(99, {}), "UnsupportedProtocolVersionError")

# An older session keeps its answers as they were: none of the new fields.
old = session([{"jsonrpc": "2.0", "id": 0, "method": "initialize",
                "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "c", "version": "1"}}}] +
              [req(i + 1, m, **p) for i, (m, p, _) in enumerate(CASES) if m != "server/discover"])
for i, answer in old.items():
    result = answer.get("result", {})
    for key in ("resultType", "ttlMs", "cacheScope"):
        if key in result:
            failures.append(f"older session, answer {i}: has {key}")
if len(old) != len(CASES):
    failures.append(f"older session: {len(old)} answers")

for f in failures:
    print("FAIL", f)
print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
sys.exit(1 if failures else 0)

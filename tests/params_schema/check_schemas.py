#!/usr/bin/python3
"""Checks schema documents with an independent validator.

Reads a JSON file: a list of {"name", "schema", "instances"}. Each schema must
be valid under the 2020-12 meta-schema; each instance is validated against its
schema. Writes a JSON list, one entry per document: {"name", "meta", "valid"},
"meta" being the meta-schema complaint or null, "valid" one boolean per
instance.
"""
import json
import sys

from jsonschema import Draft202012Validator
from jsonschema.exceptions import SchemaError


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    out = []
    for case in cases:
        schema = case["schema"]
        entry = {"name": case["name"], "meta": None, "valid": []}
        try:
            Draft202012Validator.check_schema(schema)
        except SchemaError as e:
            entry["meta"] = e.message
        else:
            validator = Draft202012Validator(schema)
            entry["valid"] = [validator.is_valid(i) for i in case["instances"]]
        out.append(entry)
    json.dump(out, sys.stdout)


main()

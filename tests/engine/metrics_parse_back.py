#!/usr/bin/python3
"""Parses an exposition with prometheus_client's own parsers and prints every
sample as JSON lines: {"name", "labels", "value", "type"}.

usage: metrics_parse_back.py text|openmetrics FILE
"""
import json
import math
import sys

from prometheus_client.openmetrics import parser as openmetrics_parser
from prometheus_client import parser as text_parser


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")  # strict: invalid UTF-8 must not get through
    parse = (openmetrics_parser if kind == "openmetrics" else text_parser).text_string_to_metric_families
    for family in parse(text):
        for sample in family.samples:
            value = sample.value
            if isinstance(value, float) and (math.isnan(value) or math.isinf(value)):
                value = repr(value)
            print(json.dumps({"family": family.name, "type": family.type, "name": sample.name,
                              "labels": sample.labels, "value": value,
                              "timestamp": sample.timestamp is not None}))


if __name__ == "__main__":
    main()

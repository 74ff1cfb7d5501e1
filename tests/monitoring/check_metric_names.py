#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Holds the alert rules and the dashboard to what the daemon exports.

Reads a /metrics scrape with prometheus_client's parser, the rules with YAML
and the dashboard with json, then checks that
  - every metric name a rule or a dashboard query selects is one the scrape
    has (names taken from each expression by a PromQL tokenizer: not function
    names, label names, keywords, strings or durations);
  - every dashboard query, run by promtool over the scrape's series (counters
    rising, gauges held, the scrape labels added), returns data: a selector
    whose label matchers fit no series, or a query promtool cannot parse,
    fails.
Usage: check_metric_names.py SCRAPE RULES DASHBOARD   (status 1 on a mismatch)
Debian's python3 (the shebang): prometheus_client and yaml are its packages.
"""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import yaml
from prometheus_client.parser import text_string_to_metric_families

# The scrape labels the series get, and Grafana's variables with that bridge chosen.
INSTANCE = "bridge:8080"
GRAFANA_VARIABLES = {"__rate_interval": "5m", "__interval": "1m", "__range": "1h", "instance": INSTANCE}
KEYWORDS = {"and", "or", "unless", "bool", "offset", "by", "without", "on", "ignoring",
            "group_left", "group_right", "inf", "nan", "atan2"}
LABEL_LISTS = {"by", "without", "on", "ignoring", "group_left", "group_right"}
TOKEN = re.compile(r"""
    (?P<string>"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|`[^`]*`)
  | (?P<number>0x[0-9a-fA-F]+|[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?[a-z]*)
  | (?P<ident>[a-zA-Z_:][a-zA-Z0-9_:]*)
  | (?P<space>\s+|\#[^\n]*)
  | (?P<punct>=~|!~|!=|==|<=|>=|[-+*/%^<>=(){}\[\],@:])
""", re.X)


def tokens(expr):
    pos, out = 0, []
    while pos < len(expr):
        m = TOKEN.match(expr, pos)
        if not m:
            raise ValueError(f"cannot read {expr[pos:pos + 20]!r} in {expr!r}")
        if m.lastgroup != "space":
            out.append((m.lastgroup, m.group()))
        pos = m.end()
    return out


def metric_names(expr):
    """The metric names of an expression's vector selectors."""
    toks = tokens(expr)
    # An identifier before "(" is a function, before "by"/"without" an aggregation.
    names, braces, brackets, label_list = set(), 0, 0, False
    for i, (kind, text) in enumerate(toks):
        following = toks[i + 1][1] if i + 1 < len(toks) else ""
        if text == "{":
            braces += 1
        elif text == "}":
            braces -= 1
        elif text == "[":
            brackets += 1
        elif text == "]":
            brackets -= 1
        elif text == ")" and label_list:
            label_list = False
        elif kind == "ident" and braces and text == "__name__" and following == "=":
            names.add(toks[i + 2][1][1:-1])
        elif kind == "ident" and not braces and not brackets and not label_list:
            if text in LABEL_LISTS:
                label_list = following == "("
            elif text.lower() not in KEYWORDS and following != "(" and following not in ("by", "without"):
                names.add(text)
    return names


# The tokenizer's own cases: each shape the rules and the dashboard use.
for expr, want in [
    ('sum by (slot, le) (rate(a_bucket{slot="1",le=~"0.1|inf"}[5m:1m] offset 1h))', {"a_bucket"}),
    ("sum(b) without (direction) / on (slot) group_left (instance) c > bool 0.05", {"b", "c"}),
    ("time() - d unless e{f!~'x'} and histogram_quantile(0.95, g) @ 1609746000", {"d", "e", "g"}),
    ("increase(h[1h30m]) + 1e3 * -Inf # a comment naming no_metric", {"h"}),
    ('{__name__="i"} or group(j:recorded)', {"i", "j:recorded"}),
]:
    assert metric_names(expr) == want, f"tokenizer: {expr} gives {metric_names(expr)}, not {want}"


def substitute(expr):
    return re.sub(r"\$\{?(\w+)\}?", lambda m: GRAFANA_VARIABLES[m.group(1)], expr)


def dashboard_queries(node, where="dashboard"):
    """(where, PromQL) for every query of the dashboard: the panels' targets and
    the query variables (label_values(SELECTOR, LABEL) gives its selector)."""
    if isinstance(node, dict):
        title = node.get("title") or node.get("name") or where
        if isinstance(node.get("expr"), str):
            yield title, node["expr"]
        if node.get("type") == "query" and "query" in node:
            query = node["query"]["query"] if isinstance(node["query"], dict) else node["query"]
            m = re.fullmatch(r"\s*label_values\((.*),\s*\w+\)\s*", query)
            if not m:
                raise ValueError(f"variable {title}: not a label_values query")
            yield f"variable {title}", m.group(1)
        for value in node.values():
            yield from dashboard_queries(value, title)
    elif isinstance(node, list):
        for value in node:
            yield from dashboard_queries(value, where)


def series_text(name, labels):
    pairs = ",".join(f'{k}="{v}"' for k, v in sorted(labels.items()))
    return f"{name}{{{pairs}}}"


def promtool_returns_data(samples, counters, queries):
    """Runs each query as group(QUERY) at 30m over an hour of the scrape's
    series; promtool's own report names each query that returned nothing."""
    series = []
    for name, labels, value in samples:
        labels = dict(labels, instance=INSTANCE, job="corvane")
        values = f"{value:g}+1x60" if name in counters else f"{value:g}x60"
        series.append({"series": series_text(name, labels), "values": values})
    tests = {"evaluation_interval": "1m", "rule_files": [],
             "tests": [{"interval": "1m", "input_series": series,
                        "promql_expr_test": [{"expr": f"group({q})", "eval_time": "30m",
                                               "exp_samples": [{"labels": "{}", "value": 1}]}
                                              for _, q in queries]}]}
    with tempfile.TemporaryDirectory() as d:
        path = Path(d) / "dashboard_test.yml"
        path.write_text(yaml.safe_dump(tests))
        run = subprocess.run(["promtool", "test", "rules", str(path)], capture_output=True, text=True)
    return run.returncode == 0, run.stdout + run.stderr


def main(scrape, rules, dashboard):
    samples, counters = [], set()
    for family in text_string_to_metric_families(Path(scrape).read_text()):
        for s in family.samples:
            samples.append((s.name, s.labels, s.value))
            if family.type in ("counter", "histogram", "summary") and not s.name.endswith("_created"):
                counters.add(s.name)
    exported = {name for name, _, _ in samples}

    uses = []  # (where, expression)
    recorded = set()
    for group in yaml.safe_load(Path(rules).read_text())["groups"]:
        for rule in group["rules"]:
            uses.append((f"rule {rule.get('alert') or rule.get('record')}", rule["expr"]))
            recorded.update([rule["record"]] if "record" in rule else [])
    queries = [(where, substitute(q)) for where, q in dashboard_queries(json.loads(Path(dashboard).read_text()))]
    uses += queries

    failed = False
    used = set()
    for where, expr in uses:
        names = metric_names(expr)
        used |= names
        for name in sorted(names - exported - recorded):
            print(f"FAIL: {where}: {name} is not in the scrape")
            failed = True
    print(f"{len(used)} metric names in {len(uses) - len(queries)} rules and {len(queries)} dashboard queries, "
          f"{'all' if not failed else 'not all'} among the {len(exported)} the scrape exports")
    unused = sorted(exported - used)
    if unused:
        print(f"  exported, used by neither: {', '.join(unused)}")

    ok, report = promtool_returns_data(samples, counters, queries)
    if ok:
        print(f"promtool: each of the {len(queries)} dashboard queries returns data over the scrape's {len(samples)} series")
    else:
        print(f"FAIL: promtool: a dashboard query returns no data over the scrape's series, or does not parse\n{report}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))

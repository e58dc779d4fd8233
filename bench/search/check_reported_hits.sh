#!/bin/sh
# Runs the query benchmark briefly and checks the hit counts it reports: a benchmark that times an empty
# answer measures nothing, so its counters are checked against what the big catalogue holds.
# Usage: check_reported_hits.sh <vesk_ui_search_bench>
set -eu
bench=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_filter='BM_Query210k/(0|2|6|8)$' --benchmark_min_time=0.001 --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
runs = {b["label"]: b.get("hits") for b in json.load(open(sys.argv[1]))["benchmarks"]}
# 50 is the page size: "t", "tra" and "trk" find far more; "zzzz" finds nothing.
expected = {'"t"': 50, '"tra"': 50, '"trk"': 50, '"zzzz"': 0}
bad = {label: (runs.get(label), hits) for label, hits in expected.items() if runs.get(label) != hits}
if bad:
    sys.exit("reported hits differ (got, expected): %s" % bad)
print("reported hits:", runs)
PY

#!/usr/bin/env bash
# The Prometheus alert rules: promtool checks them and runs their unit tests (series in, alerts
# out). Skipped without promtool (Debian package prometheus).
# Usage: test_alert_rules.sh SOURCE_DIR
set -euo pipefail
command -v promtool >/dev/null || { echo "SKIP: promtool missing (Debian package prometheus)" >&2; exit 77; }
cd "$1"
promtool check rules packaging/prometheus/kpw58.rules.yml
promtool test rules tests/service/kpw58.rules.test.yml

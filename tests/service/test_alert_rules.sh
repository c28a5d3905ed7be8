#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Prometheus alert rules: promtool checks them and runs their unit tests (series in, alerts
# out: the service down, a stop without an all-clear, a real recovery); the example
# Alertmanager configuration: amtool checks it and where it routes each severity. Skipped
# without promtool (Debian package prometheus) or amtool (prometheus-alertmanager).
# Usage: test_alert_rules.sh SOURCE_DIR
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v promtool >/dev/null || { echo "SKIP: promtool missing (Debian package prometheus)" >&2; exit 77; }
command -v amtool >/dev/null || { echo "SKIP: amtool missing (Debian package prometheus-alertmanager)" >&2; exit 77; }
cd "$1"
promtool check rules packaging/prometheus/kpw58.rules.yml
promtool test rules tests/service/kpw58.rules.test.yml

am=packaging/prometheus/alertmanager.example.yml
amtool check-config "$am"
route() { amtool config routes test --config.file="$am" "$@"; }
[ "$(route alertname=KPW58OverTemperature severity=critical controller=a)" = kpw58-pager ] \
    || fail "critical alerts do not go to kpw58-pager: $(route severity=critical)"
[ "$(route alertname=KPW58ServiceDown severity=critical)" = kpw58-pager ] \
    || fail "the service down does not go to kpw58-pager"
[ "$(route alertname=KPW58StaleReadings severity=warning controller=a)" = kpw58-mail ] \
    || fail "warnings do not go to kpw58-mail: $(route severity=warning)"
# Every alert of the rules has a severity that a route names.
for severity in $(sed -n 's/^ *severity: *//p' packaging/prometheus/kpw58.rules.yml | sort -u); do
    grep -q "severity = $severity" "$am" || fail "no route for severity $severity"
done
echo "ok"

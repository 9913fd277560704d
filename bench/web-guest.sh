#!/usr/bin/env bash
# CPU time per page load of the static armhf dormix-web under busybox httpd
# with basic authentication, in the ARM test guest (tests/armvm/): LOADS
# loads through the server, timed by the whole machine's busy time, and LOADS
# runs of the program alone, timed by busybox time.
# Usage: bench/web-guest.sh [CACHE_DIR]   (default /var/cache/dormix-arm-vm; LOADS=50)
# The guest then goes on with its usual run, which needs the armhf build.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${1:-${DORMIX_ARM_VM_CACHE:-/var/cache/dormix-arm-vm}}
loads=${LOADS:-50}
cmake --preset armhf-static >/dev/null
cmake --build --preset armhf-static --target dormix-web dormix-check >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "ip link set lo up"
  # The router's status tool, as the simulator fakes it: the page asks it.
  echo "mkdir -p /usr/bin && printf '#!/bin/sh\\necho \"Binary Input 0: off\"\\n' > /usr/bin/status"
  echo "chmod 755 /usr/bin/status"
  echo "mkdir -p /tmp/web/cgi-bin /opt/dormix/etc"
  echo "base64 -d > /tmp/web/cgi-bin/dormix-web <<'PROGRAM'"
  base64 build/armhf-static/web/dormix-web
  echo "PROGRAM"
  echo "chmod 755 /tmp/web/cgi-bin/dormix-web"
  echo "base64 -d > /opt/dormix/etc/settings <<'SETTINGS'"
  base64 packaging/settings.sample
  echo "SETTINGS"
  cat <<GUEST
echo '/cgi-bin:admin:pass' > /tmp/web/httpd.conf
busybox httpd -f -p 127.0.0.1:8080 -h /tmp/web -c /tmp/web/httpd.conf &
server=\$!
sleep 1
busybox wget -q -O /tmp/web/page.html http://admin:pass@127.0.0.1:8080/cgi-bin/dormix-web
echo "web-guest: first page \$(wc -c < /tmp/web/page.html) bytes, \$(grep -c 'dormix settings' /tmp/web/page.html) titles"
# Busy time of the whole machine (user, nice, system, irq, softirq), so it
# counts the server, its per-connection processes and the page, and the
# client too: an upper bound.
busy() { set -- \$(head -n1 /proc/stat); echo \$((\$2 + \$3 + \$4 + \$7 + \$8)); }
before=\$(busy)
started=\$(cut -d' ' -f1 /proc/uptime)
i=0
while [ \$i -lt $loads ]; do
  busybox wget -q -O /dev/null http://admin:pass@127.0.0.1:8080/cgi-bin/dormix-web
  i=\$((i + 1))
done
ended=\$(cut -d' ' -f1 /proc/uptime)
ticks=\$((\$(busy) - before))
echo "web-guest: $loads loads through busybox httpd: \$((ticks * 10 / $loads)) ms busy CPU per load (whole machine, client included), wall \$started..\$ended s"
# The page alone, as its parent sees it.
cd /tmp/web/cgi-bin
busybox time -v sh -c 'i=0; while [ \$i -lt $loads ]; do REQUEST_METHOD=GET REMOTE_USER=admin ./dormix-web > /dev/null; i=\$((i + 1)); done' 2>&1 | grep -E 'User time|System time|Elapsed' | sed 's/^/web-guest: $loads direct runs: /'
kill \$server
# The floor on this emulated machine: starting a program that does nothing.
busybox time -v sh -c 'i=0; while [ \$i -lt $loads ]; do /usr/bin/status ports > /dev/null; i=\$((i + 1)); done' 2>&1 | grep -E 'User time|System time' | sed 's/^/web-guest: $loads runs of the status tool alone: /'
GUEST
} >"$work/extra.sh"
log=$work/console.log
ARMVM_EXTRA=$work/extra.sh ARMVM_LOG=$log tests/armvm/run.sh "$cache" armhf build/armhf \
  build/armhf-static/tools/check/dormix-check static=build/armhf-static/dormix >/dev/null 2>&1 || true
grep 'web-guest:' "$log" || { tail -20 "$log"; exit 1; }

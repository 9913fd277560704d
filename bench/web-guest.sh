#!/usr/bin/env bash
# CPU time per page load of the static armhf dormix-web under busybox httpd
# with basic authentication, in the ARM test guest (tests/armvm/): LOADS
# loads through the server, timed by the server's reaped children (its
# per-connection processes and the CGI program they wait for).
# Usage: bench/web-guest.sh [CACHE_DIR]   (default /var/cache/dormix-arm-vm; LOADS=50)
# The guest then goes on with its usual run, which needs the armhf build.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${1:-${DORMIX_ARM_VM_CACHE:-/var/cache/dormix-arm-vm}}
loads=${LOADS:-50}
cmake --preset armhf-static >/dev/null
cmake --build --preset armhf-static --target dormix-web >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "ip link set lo up"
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
set -- \$(cut -d' ' -f16,17 /proc/\$server/stat)
before=\$((\$1 + \$2))
started=\$(cut -d' ' -f1 /proc/uptime)
i=0
while [ \$i -lt $loads ]; do
  busybox wget -q -O /dev/null http://admin:pass@127.0.0.1:8080/cgi-bin/dormix-web
  i=\$((i + 1))
done
ended=\$(cut -d' ' -f1 /proc/uptime)
set -- \$(cut -d' ' -f16,17 /proc/\$server/stat)
after=\$((\$1 + \$2))
ticks=\$((after - before))
echo "web-guest: $loads loads, \$ticks ticks of 10 ms CPU in the server's children: \$((ticks * 10 / $loads)).\$((ticks * 100 / $loads % 10)) ms per load; wall \$started..\$ended s"
kill \$server
GUEST
} >"$work/extra.sh"
log=$work/console.log
ARMVM_EXTRA=$work/extra.sh ARMVM_LOG=$log tests/armvm/run.sh "$cache" build/armhf \
  static=build/armhf-static/dormix >/dev/null 2>&1 || true
grep 'web-guest:' "$log" || { tail -20 "$log"; exit 1; }

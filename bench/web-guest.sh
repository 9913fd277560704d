#!/usr/bin/env bash
# CPU time per page load of the static armhf dormix-web in the ARMv7 test
# guest (tests/armvm/), for the sample settings with the time rules on and
# the zone as OpenWrt keeps it (a POSIX TZ string):
# - LOADS runs of the program alone, each timed as its parent sees it (the
#   page and the status tool it runs): minimum, median and mean;
# - LOADS loads through busybox httpd with basic authentication, timed by
#   the whole machine's busy time (server, client and page): the mean;
# - the status tool alone, and a static program that does nothing, for the
#   floor of this emulated machine;
# - the page again with address randomisation off, which spares the
#   emulator translating the page's code anew at each load.
# Usage: bench/web-guest.sh [CACHE_DIR]   (default /var/cache/dormix-arm-vm; LOADS=50)
# Needs the armhf build of tests/stages/70-arm-vm.sh (build/armhf); the guest
# powers off after the bench.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${1:-${DORMIX_ARM_VM_CACHE:-/var/cache/dormix-arm-vm}}
loads=${LOADS:-50}
zone=${WEB_ZONE:-CET-1CEST,M3.5.0,M10.5.0/3}
cmake --preset armhf-static >/dev/null
cmake --build --preset armhf-static --target dormix-web dormix-check >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arm-linux-gnueabihf-g++ -std=c++20 -static -O2 -o "$work/cpu_per_run" bench/cpu_per_run.cc
printf 'int main(void) { return 0; }\n' | arm-linux-gnueabihf-gcc -static -O2 -x c -o "$work/nothing" -
sed -e 's/^\(MOD_DORMIX_SLEEP_TIME0_ENABLED\)=0/\1=1/' \
  -e 's/^\(MOD_DORMIX_WAKEUP_TIME0_ENABLED\)=0/\1=1/' packaging/settings.sample >"$work/settings"
grep -q '^MOD_DORMIX_SLEEP_TIME0_ENABLED=1' "$work/settings"
put() { # FILE GUEST_PATH MODE
  echo "base64 -d > $2 <<'FILE'"
  base64 "$1"
  echo "FILE"
  echo "chmod $3 $2"
}
{
  echo "ip link set lo up"
  echo "mkdir -p /usr/bin /tmp/web/cgi-bin /opt/dormix/etc /tmp/bench"
  # The router's status tool, as the simulator fakes it: the page asks it.
  echo "printf '#!/bin/sh\\necho \"Binary Input 0: off\"\\n' > /usr/bin/status"
  echo "chmod 755 /usr/bin/status"
  put build/armhf-static/web/dormix-web /tmp/web/cgi-bin/dormix-web 755
  put "$work/settings" /opt/dormix/etc/settings 644
  put "$work/cpu_per_run" /tmp/bench/cpu_per_run 755
  put "$work/nothing" /tmp/bench/nothing 755
  cat <<GUEST
export TZ='$zone'
echo '/cgi-bin:admin:pass' > /tmp/web/httpd.conf
busybox httpd -f -p 127.0.0.1:8080 -h /tmp/web -c /tmp/web/httpd.conf &
server=\$!
sleep 1
busybox wget -q -O /tmp/web/page.html http://admin:pass@127.0.0.1:8080/cgi-bin/dormix-web
echo "web-guest: first page \$(wc -c < /tmp/web/page.html) bytes, \$(grep -c 'dormix settings' /tmp/web/page.html) titles, \$(grep -c '<svg' /tmp/web/page.html) week pictures"
# The page alone, as its parent sees it: its own time and the status tool's.
(cd /tmp/web/cgi-bin && REQUEST_METHOD=GET REMOTE_USER=admin /tmp/bench/cpu_per_run $loads ./dormix-web) |
  sed 's/^/web-guest: page, status tool included, /'
# Busy time of the whole machine (user, nice, system, irq, softirq), so it
# counts the server, its per-connection processes and the page, and the
# client too: an upper bound.
busy() { set -- \$(head -n1 /proc/stat); echo \$((\$2 + \$3 + \$4 + \$7 + \$8)); }
ticks_per_second=\$(getconf CLK_TCK 2>/dev/null || echo 100)
before=\$(busy)
i=0
while [ \$i -lt $loads ]; do
  busybox wget -q -O /dev/null http://admin:pass@127.0.0.1:8080/cgi-bin/dormix-web
  i=\$((i + 1))
done
ticks=\$((\$(busy) - before))
echo "web-guest: $loads loads through busybox httpd: mean \$((ticks * 1000 / ticks_per_second / $loads)) ms busy CPU per load (whole machine, client included)"
kill \$server
/tmp/bench/cpu_per_run $loads /usr/bin/status -v ports | sed 's/^/web-guest: status tool alone, /'
/tmp/bench/cpu_per_run $loads /tmp/bench/nothing | sed 's/^/web-guest: a static program that does nothing, /'
# The page is position-independent: at a new address each load, the
# emulator translates its code again. With the addresses fixed, what is
# left is the page's own work.
echo 0 > /proc/sys/kernel/randomize_va_space
(cd /tmp/web/cgi-bin && REQUEST_METHOD=GET REMOTE_USER=admin /tmp/bench/cpu_per_run $loads ./dormix-web) |
  sed 's/^/web-guest: page, status tool included, address randomisation off, /'
poweroff -f
GUEST
} >"$work/extra.sh"
log=$work/console.log
ARMVM_EXTRA=$work/extra.sh ARMVM_LOG=$log tests/armvm/run.sh "$cache" armhf build/armhf \
  build/armhf-static/tools/check/dormix-check static=build/armhf-static/dormix >/dev/null 2>&1 || true
grep 'web-guest:' "$log" | tr -d '\r' || { tail -20 "$log"; exit 1; }

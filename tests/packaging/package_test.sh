#!/usr/bin/env bash
# Builds the Debian packages from a build folder and checks them: their contents, lintian, the
# installed tool (unpacked into a temporary root) running its version and completion commands
# against the unpacked simulated daemon, and the manual pages (mandoc lint, every visible verb and
# noun of the command tree documented).
#   package_test.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in cpack dpkg-deb lintian mandoc; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
tool_deb=$(ls "$work"/out/tolvactl_*.deb)
sim_deb=$(ls "$work"/out/tolva-sim_*.deb)
ls "$work"/out/tolvactl-dbgsym_*.ddeb "$work"/out/tolva-sim-dbgsym_*.ddeb >/dev/null ||
  fail "no debug-symbol packages"

# Contents.
dpkg-deb -c "$tool_deb" | awk '{print $6}' >"$work/tool.list"
dpkg-deb -c "$sim_deb" | awk '{print $6}' >"$work/sim.list"
for f in ./usr/sbin/tolvactl ./usr/share/bash-completion/completions/tolvactl \
  ./usr/share/zsh/vendor-completions/_tolvactl ./usr/share/fish/vendor_completions.d/tolvactl.fish \
  ./usr/share/bash-completion/completions/tolvamon ./usr/share/zsh/vendor-completions/_tolvamon \
  ./usr/share/fish/vendor_completions.d/tolvamon.fish \
  ./usr/share/man/man8/tolvactl.8.gz ./usr/share/doc/tolvactl/copyright \
  ./usr/share/doc/tolvactl/changelog.Debian.gz ./usr/bin/tolvamon ./usr/share/man/man1/tolvamon.1.gz \
  ./usr/share/doc/tolvactl/examples/tolvamon-metrics.service \
  ./usr/share/doc/tolvactl/examples/tolvamon-metrics.timer \
  ./usr/share/doc/tolvactl/examples/tolvamon-events.service; do
  grep -qx "$f" "$work/tool.list" || fail "tolvactl package lacks $f"
done
for f in ./opt/Vantorix/bin/tolva_server.exe ./opt/Vantorix/l10n/en-us.json \
  ./lib/systemd/system/tolva.service ./usr/share/doc/tolva-sim/copyright; do
  grep -qx "$f" "$work/sim.list" || fail "tolva-sim package lacks $f"
done
dpkg-deb -f "$tool_deb" Built-Using | grep -q "grpc (= " || fail "no Built-Using field"
dpkg-deb -f "$sim_deb" Depends | grep -q "libgrpc++" || fail "tolva-sim does not depend on gRPC"
# The simulated daemon pulls no init system into a container; its unit is enabled through
# init-system-helpers.
sim_depends=$(dpkg-deb -f "$sim_deb" Depends)
grep -q "init-system-helpers" <<<"$sim_depends" || fail "tolva-sim: Depends lacks init-system-helpers"
grep -Eq "(^|, )systemd( |,|$)" <<<"$sim_depends" && fail "tolva-sim depends on systemd: $sim_depends"
tool_suggests=$(dpkg-deb -f "$tool_deb" Suggests)
for p in mdadm dmsetup; do
  grep -Eq "(^|, )$p(,|$)" <<<"$tool_suggests" || fail "tolvactl: Suggests lacks $p: $tool_suggests"
done
file_out=$(dpkg-deb --fsys-tarfile "$tool_deb" | tar -xO ./usr/sbin/tolvactl | file -)
case "$file_out" in *"not stripped"*) fail "tolvactl is not stripped" ;; esac
file_out=$(dpkg-deb --fsys-tarfile "$tool_deb" | tar -xO ./usr/bin/tolvamon | file -)
case "$file_out" in *"not stripped"*) fail "tolvamon is not stripped" ;; esac

# lintian: no error or warning beyond the justified overrides shipped in the packages.
lintian --tag-display-limit 0 "$tool_deb" "$sim_deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^(E|W): ' "$work/lintian.log"; then fail "lintian"; fi
# Built with Debian's hardening flags: not even lintian --pedantic misses one.
lintian --pedantic --tag-display-limit 0 "$tool_deb" "$sim_deb" >"$work/lintian-pedantic.log" 2>&1 || true
if grep -E 'hardening-' "$work/lintian-pedantic.log"; then fail "lintian: hardening"; fi

# The installed files, unpacked into a temporary root.
root="$work/root"
dpkg -x "$tool_deb" "$root"
dpkg -x "$sim_deb" "$root"
export ProgramFiles="$root/opt" TOLVA_HOST_ROOT="$work/host"
mkdir -p "$TOLVA_HOST_ROOT"
out=$("$root/usr/sbin/tolvactl" version 2>"$work/version.err") || fail "version: $(cat "$work/version.err")"
grep -q "^tolvactl version:             Vantorix 2\.4\.1-[0-9]*\.g[0-9a-f]\{8\}\.community$" <<<"$out" ||
  fail "version text: $out"
grep -q "^tolva_server version:         tolva_server.exe Vantorix" <<<"$out" || fail "daemon -v: $out"

# The packages carry the build's commit count and abbreviation (2.4.1-171.gb58c48af.community is
# 2.4.1+171.gb58c48af-1), so that the packages of any later commit sort higher and upgrade these.
built=$(sed -n 's/^tolvactl version: *Vantorix \([0-9.]*\)-\([0-9]*\)\.g\([0-9a-f]*\)\..*/\1 \2 \3/p' <<<"$out")
read -r base count abbrev <<<"$built"
want="$base+$count.g$abbrev-1"
for deb in "$tool_deb" "$sim_deb"; do
  got=$(dpkg-deb -f "$deb" Version)
  [ "$got" = "$want" ] || fail "$(basename "$deb"): version $got, expected $want"
done
for pkg in tolvactl tolva-sim; do
  head=$(zcat "$root/usr/share/doc/$pkg/changelog.Debian.gz" | head -n 1)
  [ "$head" = "$pkg ($want) unstable; urgency=medium" ] || fail "$pkg changelog: $head"
done
next="$base+$((count + 1)).g00000000-1"
dpkg --compare-versions "$want" lt "$next" || fail "$want does not sort below $next"
dpkg --compare-versions "$base+9.g$abbrev-1" lt "$base+10.g$abbrev-1" ||
  fail "commit counts do not sort as numbers"
# The packaged daemon, started with its unit's own arguments (the paths and the port moved into
# this test's root), offers small drives.
exec_start=$(sed -n 's/^ExecStart=//p' "$root/lib/systemd/system/tolva.service")
read -r -a unit_args <<<"$exec_start"
args=()
for ((i = 1; i < ${#unit_args[@]}; i++)); do
  case ${unit_args[i]} in
    --port) args+=(--port 0); i=$((i + 1)) ;;
    --root) args+=(--root "$root${unit_args[i + 1]}"); i=$((i + 1)) ;;
    --state-dir) args+=(--state-dir "$work/state"); i=$((i + 1)) ;;
    --host-root) args+=(--host-root "$work/state/host"); i=$((i + 1)) ;;
    *) args+=("${unit_args[i]}") ;;
  esac
done
"$root${unit_args[0]}" "${args[@]}" 2>"$work/daemon.log" &
daemon=$!
trap 'kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../scripts/lib/sim_daemon.sh"
wait_for_port "$work/daemon.log" || fail "the packaged daemon did not start: $exec_start"
drives=$("$root/usr/sbin/tolvactl" list nvme_drive --format json --daemon-port "$port" 2>&1) ||
  fail "list nvme_drive: $drives"
capacities=$(grep -o '"Capacity": *[0-9]*' <<<"$drives" | sort -u || true)
[ "$capacities" = '"Capacity": 68719476736' ] || fail "packaged drives are not 64 GiB: $capacities"
kill "$daemon"
wait "$daemon" 2>/dev/null || true
trap 'rm -rf "$work"' EXIT

# The README's first array, word for word, against the packaged daemon started as its unit
# starts it: in a private mount namespace whose /opt and /var/lib are scratch folders holding only
# the unpacked simulator, so that the unit's own paths serve (and a private network namespace for
# its port, where the ip tool can bring the loopback up).
awk '/^## Your first array with the packages/ {on = 1; next} on && /^## / {on = 0}
     on && /^    / {sub(/^    /, ""); print}' "$(dirname "$0")/../../README.md" >"$work/first-array.sh"
[ -s "$work/first-array.sh" ] || fail "README has no first-array commands"
netns=()
if command -v ip >/dev/null && unshare --mount --net true 2>/dev/null; then netns=(--net); fi
if unshare --mount "${netns[@]}" true 2>/dev/null; then
  unshare --mount "${netns[@]}" bash -c '
    set -e
    root=$1 work=$2
    if [ -n "$3" ]; then ip link set lo up; fi
    mount -t tmpfs tmpfs /opt
    mount -t tmpfs tmpfs /var/lib
    cp -a "$root/opt/." /opt/
    mkdir -p /var/lib/vantorix-sim /opt/Vantorix/conf
    unit="$root/lib/systemd/system/tolva.service"
    env $(sed -n "s/^Environment=//p" "$unit") $(sed -n "s/^ExecStart=//p" "$unit") \
      >"$work/first-daemon.log" 2>&1 &
    daemon=$!
    for _ in $(seq 100); do
      grep -q "serving on localhost:50056" "$work/first-daemon.log" 2>/dev/null && break
      sleep 0.1
    done
    status=0
    PATH="$root/usr/sbin:$root/usr/bin:$PATH" bash -e "$work/first-array.sh" \
      >"$work/first-array.out" 2>&1 || status=$?
    kill $daemon
    wait $daemon 2>/dev/null || true
    exit $status' bash "$root" "$work" "${netns[*]}" ||
    { cat "$work/first-array.out" "$work/first-daemon.log"; fail "the README's first array"; }
  grep -qx "TOLVA OK - all drive groups and drives are healthy |.*" "$work/first-array.out" ||
    { cat "$work/first-array.out"; fail "the README's first array is not healthy"; }
else
  echo "SKIP: no mount namespace here; the README's first array did not run"
fi

for shell in bash zsh fish; do
  case $shell in
    bash) packaged=usr/share/bash-completion/completions/tolvactl ;;
    zsh) packaged=usr/share/zsh/vendor-completions/_tolvactl ;;
    fish) packaged=usr/share/fish/vendor_completions.d/tolvactl.fish ;;
  esac
  "$root/usr/sbin/tolvactl" completion $shell | cmp -s - "$root/$packaged" ||
    fail "$shell completion differs from the packaged script"
done

# Manual pages.
man="$root/usr/share/man/man8"
for page in "$man"/*.8.gz; do
  lint=$(zcat "$page" | mandoc -T lint -W warning 2>&1 || true)
  [ -z "$lint" ] || fail "mandoc $(basename "$page"): $lint"
done
commands_of() { # the commands listed in a help text's "Available Commands" section
  awk '/^Available Commands:/{on=1; next} on && /^$/{on=0} on {print $1}'
}
verbs=$("$root/usr/sbin/tolvactl" | commands_of)
[ -n "$verbs" ] || fail "no verbs in the root help"
for verb in $verbs; do
  page="$man/tolvactl-$verb.8.gz"
  [ -f "$page" ] || fail "no page for $verb"
  zcat "$man/tolvactl.8.gz" | grep -q "tolvactl\\\\-$verb" || fail "tolvactl(8) does not name $verb"
  for noun in $("$root/usr/sbin/tolvactl" "$verb" --help | commands_of); do
    zcat "$page" | grep -qx "\.SS $(sed 's/-/\\\\-/g' <<<"$noun")" || fail "tolvactl-$verb(8) lacks $noun"
  done
done
# The root page's sections for scripts and for the traps an operator meets, and the way to the
# monitor.
root_page=$(zcat "$man/tolvactl.8.gz")
for section in '.SH JSON OUTPUT' '.SH NOTES' '.BR tolvamon (1)'; do
  grep -qxF "$section" <<<"$root_page" || fail "tolvactl(8) lacks '$section'"
done
for text in '"ErrorCode": 0,' 'FailedDgIds' '1001' '233' '300 seconds' '2> led.yaml' \
  '/var/log/vantorix' 'tolva'; do
  grep -qF -- "$text" <<<"$root_page" || fail "tolvactl(8) does not mention '$text'"
done

# The companion monitor and its page.
out=$("$root/usr/bin/tolvamon" status -x --daemon-port 9 2>&1) && fail "tolvamon status without a daemon succeeded"
[ "$out" = "TOLVA UNKNOWN - TOLVA service is not running: nothing answers at localhost:9" ] || fail "tolvamon status: $out"
page="$root/usr/share/man/man1/tolvamon.1.gz"
lint=$(zcat "$page" | mandoc -T lint -W warning 2>&1 || true)
[ -z "$lint" ] || fail "mandoc tolvamon.1: $lint"
for cmd in $("$root/usr/bin/tolvamon" --help | commands_of); do
  zcat "$page" | grep -qx "\.SS $cmd" || fail "tolvamon(1) lacks $cmd"
done
# Every metric family, JSON field, exit status and hook variable is on the page.
for text in '.SH JSON OUTPUT' 'DriveGroups[].Work[].Progress' 'SchemaVersion' \
  'tolva_physical_drive_life_used_ratio' 'tolvamon_last_collect_timestamp_seconds' \
  'TOLVA_EVENT_PD_ID' '.SH EXIT STATUS' 'CRITICAL'; do
  zcat "$page" | grep -qF -- "$text" || fail "tolvamon(1) does not mention '$text'"
done
[ -f "$root/usr/share/doc/tolvactl/examples/schema/status.schema.json" ] ||
  fail "tolvactl package lacks tolvamon's JSON Schemas"
# A purge of tolva-sim beside the product's own configuration: the simulator's state goes, the
# product's file stays. The maintainer script runs for real, in a private mount namespace whose
# /opt and /var/lib are empty scratch folders (skipped where namespaces are not allowed).
dpkg-deb -e "$sim_deb" "$work/sim-control"
if unshare --mount true 2>/dev/null; then
  unshare --mount sh -c '
    set -e
    mount -t tmpfs tmpfs /opt
    mount -t tmpfs tmpfs /var/lib
    mkdir -p /opt/Vantorix/conf /var/lib/vantorix-sim
    echo "the product" >/opt/Vantorix/conf/tolva.conf
    echo image >/var/lib/vantorix-sim/nvme0.img
    # (deb-systemd-helper, called outside dpkg, only says so: its words go to the log.)
    sh "$1" purge >>"$3" 2>&1
    [ "$(cat /opt/Vantorix/conf/tolva.conf)" = "the product" ] || { echo "conf lost"; exit 1; }
    [ ! -e /var/lib/vantorix-sim ] || { echo "state kept"; exit 1; }
    sh "$2" configure >>"$3" 2>&1
    [ -d /opt/Vantorix/conf ] && [ ! -L /opt/Vantorix/conf ] || { echo "conf replaced"; exit 1; }
    [ "$(cat /opt/Vantorix/conf/tolva.conf)" = "the product" ] || { echo "conf lost"; exit 1; }' sh "$work/sim-control/postrm" "$work/sim-control/postinst" \
    "$work/maintscripts.log" ||
    { cat "$work/maintscripts.log"; fail "purging tolva-sim beside the product's configuration"; }
else
  echo "SKIP: no mount namespace here; the purge check did not run"
fi
# Operators of group tolva run the tool without root and without an error line: the real
# postinst makes the group, the shared log folder and the product's log path to it, in a private
# mount namespace whose /etc is a copy and whose /opt and /var/log are scratch folders; then two
# unprivileged users of the group log in turn (the second appends to the first one's file).
dpkg-deb -e "$tool_deb" "$work/tool-control"
if unshare --mount true 2>/dev/null && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  mkdir "$work/etc"
  cp -a /etc/. "$work/etc/"
  unshare --mount bash -c '
    set -e
    root=$1 work=$2
    mount -t tmpfs tmpfs /etc
    cp -a "$work/etc/." /etc/
    mount -t tmpfs tmpfs /opt
    mount -t tmpfs tmpfs /var/log
    sh "$work/tool-control/postinst" configure >"$work/tool-postinst.log" 2>&1
    gid=$(getent group tolva | cut -d: -f3)
    [ -n "$gid" ] || { echo "no group tolva"; exit 1; }
    [ "$(stat -c %a:%G /var/log/vantorix)" = 2775:tolva ] || { stat /var/log/vantorix; exit 1; }
    [ "$(readlink /opt/Vantorix/logs)" = /var/log/vantorix ] || { echo "no log link"; exit 1; }
    for user in 65534 65533; do
      out=$(env -u ProgramFiles -u TOLVA_HOST_ROOT setpriv --reuid=$user --regid=65534 --groups="$gid" \
        "$root/usr/sbin/tolvactl" version --daemon-port 9 2>&1 || true)
      if grep -qi "log" <<<"$out"; then echo "user $user: $out"; exit 1; fi
    done
    [ "$(grep -c "tolvactl version" /var/log/vantorix/tolvactl.log)" = 2 ] ||
      { echo "two runs, not two lines"; cat /var/log/vantorix/tolvactl.log; exit 1; }
    sh "$work/tool-control/postrm" purge >>"$work/tool-postinst.log" 2>&1
    [ ! -e /var/log/vantorix ] && [ ! -L /opt/Vantorix/logs ] || { echo "purge left the log"; exit 1; }
    ' bash "$root" "$work" || { cat "$work/tool-postinst.log"; fail "operators of group tolva"; }
else
  echo "SKIP: no mount namespace or setpriv here; the operators' group check did not run"
fi
# Install, upgrade to the next build and purge, through apt.
status=0
"$(dirname "$0")/apt_upgrade.sh" "$tool_deb" "$sim_deb" "$work" || status=$?
case $status in 0 | 77) ;; *) fail "apt upgrade" ;; esac
# The simulated daemon's unit exposes little too.
if systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
  sim_unit="$work/tolva.service"
  dpkg-deb --fsys-tarfile "$sim_deb" | tar -xO ./lib/systemd/system/tolva.service >"$sim_unit"
  exposure=$(systemd-analyze security --offline=yes --no-pager "$sim_unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  awk -v e="${exposure:-10}" 'BEGIN { exit !(e <= 3.0) }' || fail "tolva.service exposure $exposure"
fi

# tolvamon's units expose little by systemd's own measure (0 best, 10 worst). The metrics unit
# runs as the owner of node_exporter's folder (root on Debian), not as prometheus, who cannot
# write there.
examples="$root/usr/share/doc/tolvactl/examples"
grep -qx 'User=root' "$examples/tolvamon-metrics.service" ||
  fail "tolvamon-metrics.service does not run as the owner of the collector's folder"
if systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
  for unit in tolvamon-events.service tolvamon-metrics.service; do
    exposure=$(systemd-analyze security --offline=yes --no-pager "$examples/$unit" 2>/dev/null |
      sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    [ -n "$exposure" ] || fail "systemd-analyze security gave no level for $unit"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' || fail "$unit exposure $exposure (at most 3.0)"
  done
fi
# The alert rules for the metrics.
[ -f "$examples/tolva.rules.yml" ] || fail "tolvactl package lacks the alert rules"
echo "packages, lintian, installed tools and manual pages: OK"

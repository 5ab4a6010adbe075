#!/usr/bin/env bash
# An operator's life with the packages, through apt for real: install this build, upgrade to the
# next build, purge the simulator, then the tool. It runs in a private mount namespace whose root
# is a throwaway overlay of this machine's, so the machine's own dpkg database and files are never
# touched. The next build is this build's packages repacked with the next commit's version and
# changelog entry: what makes apt upgrade is the version, and the repacked changelog shows which
# build's files are installed.
#   apt_upgrade.sh TOOL-DEB SIM-DEB WORK-DIR
# Exits 77 (skipped) where namespaces, overlays or apt are not to be had.
set -euo pipefail
tool_deb=$1 sim_deb=$2 work=$3
fail() { echo "FAIL: apt upgrade: $*" >&2; exit 1; }
for tool in apt-get chroot unshare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

version=$(dpkg-deb -f "$tool_deb" Version)
[ "$(dpkg-deb -f "$sim_deb" Version)" = "$version" ] || fail "the two packages differ in version"
# 2.4.1+171.gb58c48af-1 -> 2.4.1+172.g00000000-1
[[ $version =~ ^([0-9.]+)\+([0-9]+)\.g[0-9a-f]+-([0-9]+)$ ]] || fail "version $version"
next="${BASH_REMATCH[1]}+$((BASH_REMATCH[2] + 1)).g00000000-${BASH_REMATCH[3]}"
dpkg --compare-versions "$version" lt "$next" || fail "$next does not sort above $version"

# The same package with the next version and a changelog entry on top; md5sums made anew.
repack() {
  local deb=$1 out=$2 dir pkg
  dir=$(mktemp -d "$work/repack.XXXX")
  dpkg-deb -R "$deb" "$dir"
  pkg=$(dpkg-deb -f "$deb" Package)
  sed -i "s/^Version: .*/Version: $next/" "$dir/DEBIAN/control"
  local log="$dir/usr/share/doc/$pkg/changelog.Debian.gz"
  { printf '%s (%s) unstable; urgency=medium\n\n  * The next build.\n\n -- %s  %s\n\n' \
      "$pkg" "$next" "Test <test@localhost>" "$(date -R)"
    zcat "$log"; } | gzip -9n >"$log.new"
  mv "$log.new" "$log"
  (cd "$dir" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
    xargs -0 md5sum) >"$dir/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zgzip -z1 -b "$dir" "$out" >/dev/null
}
mkdir -p "$work/debs/this" "$work/debs/next"
# (apt wants the files under the names dpkg-deb gives them.)
cp "$tool_deb" "$sim_deb" "$work/debs/this/"
repack "$tool_deb" "$work/debs/next/"
repack "$sim_deb" "$work/debs/next/"

cat >"$work/inside.sh" <<'EOF'
set -eu
this=$1 next=$2
say() { echo "--- $*"; }
no() { echo "FAILED: $*"; exit 1; }
apt_get() {  # apt_get install|purge PACKAGES...: apt-get's output is left in /tmp/apt.out too
  DEBIAN_FRONTEND=noninteractive apt-get -y "$@" >/tmp/apt.out 2>&1 ||
    { cat /tmp/apt.out; no "apt-get $*"; }
  cat /tmp/apt.out
}
installed() { dpkg-query -W -f '${Version}' "$1"; }
changelog_head() { zcat "/usr/share/doc/$1/changelog.Debian.gz" | head -n 1; }

# A host that never carried the product nor these packages (this machine may have run the tool).
rm -rf /opt/Vantorix /var/opt/vantorix /var/log/vantorix /var/lib/vantorix-sim
# (The manual index is not what this checks: man-db skips it.)
rm -f /var/lib/man-db/auto-update
say "install this build"
apt_get install /debs/this/*.deb
for p in tolvactl tolva-sim; do
  [ "$(installed $p)" = "$this" ] || no "$p is $(installed $p), not $this"
done
getent group tolva >/dev/null || no "no group tolva"
[ "$(readlink /opt/Vantorix/logs)" = /var/log/vantorix ] || no "no log link"
[ "$(readlink /opt/Vantorix/conf)" = /var/opt/vantorix/conf ] || no "no configuration link"
[ -d /var/opt/vantorix/conf ] || no "no configuration folder"
# What the operator and the daemon leave: the daemon, started as its unit starts it (on a free
# port: no systemd runs here), writes its drive images and, when the tool makes a PD, its
# configuration through the product's path; the tool writes a log line.
mkdir -p /var/lib/vantorix-sim
daemon_cmd=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/tolva.service | sed 's/--port [0-9]*/--port 0/')
$daemon_cmd 2>/tmp/daemon.log &
daemon=$!
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*serving on localhost:\([0-9]*\).*/\1/p' /tmp/daemon.log)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat /tmp/daemon.log; no "the daemon did not start"; }
TOLVA_HOST_ROOT=/var/lib/vantorix-sim/host /usr/sbin/tolvactl create pd /dev/nvme0n1 \
  --daemon-port "$port" >/tmp/tool.out 2>&1 || { cat /tmp/tool.out; no "create pd"; }
kill "$daemon"
wait "$daemon" || true
[ -s /opt/Vantorix/conf/tolva.conf ] || no "the daemon wrote no configuration"
cp /opt/Vantorix/conf/tolva.conf /tmp/tolva.conf
/usr/sbin/tolvactl version --daemon-port 9 >/dev/null 2>&1 || true
grep -q "tolvactl version" /var/log/vantorix/tolvactl.log || no "the tool did not log"

say "upgrade to the next build"
apt_get install /debs/next/*.deb
grep -q "already the newest version" /tmp/apt.out && no "apt kept this build"
for p in tolvactl tolva-sim; do
  grep -qF "Unpacking $p ($next) over ($this)" /tmp/apt.out || no "apt did not upgrade $p"
  [ "$(installed $p)" = "$next" ] || no "$p is $(installed $p), not $next"
  [ "$(changelog_head $p)" = "$p ($next) unstable; urgency=medium" ] ||
    no "$p: the installed changelog is $(changelog_head $p)"
done
dpkg --verify tolvactl tolva-sim || no "the installed files differ from the next build's"
cmp -s /tmp/tolva.conf /opt/Vantorix/conf/tolva.conf || no "the upgrade lost the configuration"
[ -f /var/lib/vantorix-sim/nvme0.img ] || no "the upgrade lost the drive images"
grep -q "tolvactl version" /var/log/vantorix/tolvactl.log || no "the upgrade lost the log"
[ "$(readlink /opt/Vantorix/conf)" = /var/opt/vantorix/conf ] || no "the upgrade lost the link"
/usr/sbin/tolvactl version --daemon-port 9 >/dev/null 2>&1 || true

say "purge the simulator"
apt_get purge tolva-sim
for gone in /var/lib/vantorix-sim /var/opt/vantorix /opt/Vantorix/conf /opt/Vantorix/bin; do
  if [ -e "$gone" ] || [ -L "$gone" ]; then no "the purge left $gone"; fi
done
[ -x /usr/sbin/tolvactl ] && [ "$(readlink /opt/Vantorix/logs)" = /var/log/vantorix ] ||
  no "purging the simulator touched the tool"

say "purge the tool"
apt_get purge tolvactl
for gone in /var/log/vantorix /opt/Vantorix /usr/sbin/tolvactl; do
  if [ -e "$gone" ] || [ -L "$gone" ]; then no "the purge left $gone"; fi
done
EOF

# The throwaway root: an overlay of / whose upper layer is a tmpfs, with the kernel's file
# systems bound in and empty /run and /tmp (no systemd answers there, so the maintainer scripts
# only record what they enable). Where the overlay cannot be made, the run exits 77.
if ! unshare --mount true 2>/dev/null; then
  echo "SKIP: no private mount namespace here; the apt upgrade did not run"
  exit 77
fi
status=0
unshare --mount bash -c '
  set -e
  work=$1 this=$2 next=$3
  mount --make-rprivate /
  t=$(mktemp -d "$work/overlay.XXXX")
  mount -t tmpfs tmpfs "$t"
  mkdir "$t/u" "$t/w" "$t/r"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$t/u,workdir=$t/w" "$t/r" || exit 77
  for d in proc sys dev; do mount --rbind "/$d" "$t/r/$d"; done
  mount -t tmpfs tmpfs "$t/r/run"
  mount -t tmpfs tmpfs "$t/r/tmp"
  mkdir "$t/r/debs"
  cp -r "$work/debs/." "$t/r/debs/"
  cp "$work/inside.sh" "$t/r/tmp/inside.sh"
  chroot "$t/r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    sh /tmp/inside.sh "$this" "$next"' bash "$work" "$version" "$next" >"$work/apt.log" 2>&1 ||
  status=$?
case $status in
  0) ;;
  77)
    echo "SKIP: no overlay of / in a private mount namespace here; the apt upgrade did not run"
    exit 77
    ;;
  *) cat "$work/apt.log"; fail "see the log above" ;;
esac
echo "apt: installed $version, upgraded to $next, purged both: OK"

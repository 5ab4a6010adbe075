#!/usr/bin/env bash
# The Debian maintainer scripts of tolvactl and tolva-sim (packaging/deb), run as dpkg runs them,
# as root, each case in a private mount namespace whose /etc is a throwaway overlay and whose /opt,
# /var/opt, /var/log, /var/lib and /run are empty scratch folders: the host is never changed and no
# systemd answers. What matters most is what the scripts leave alone: the product's configuration
# and logs, an administrator's log folder and a link an administrator put in its place. The
# simulator's cases run this build's simulated daemon with its unit's paths and let the tool make
# it write its configuration, as it does where the package is installed.
#   maintainer_scripts_test.sh TOLVA-SERVER TOLVACTL
# Exits 77 (skipped) where it does not run as root or gets no private mount namespace.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb="$here/../../packaging/deb"
unit="$here/../../packaging/tolva.service"

# ---- Inside a case's namespace ----------------------------------------------------------------
if [ "${1:-}" = --inside ]; then
  case=$2 server=$3 tool=$4 work=$5
  err="$work/stderr"
  # shellcheck source=SCRIPTDIR/../../scripts/lib/sim_daemon.sh
  . "$here/../../scripts/lib/sim_daemon.sh"
  fail() { echo "FAIL: $case: $*" >&2; [ -s "$err" ] && sed 's/^/  stderr: /' "$err" >&2; exit 1; }
  mkdir "$work/etc"
  mount -t tmpfs tmpfs "$work/etc"
  mkdir "$work/etc/upper" "$work/etc/work"
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc/upper,workdir=$work/etc/work" /etc
  for d in /opt /var/opt /var/log /var/lib /run; do mount -t tmpfs tmpfs "$d"; done

  gone() { for p; do if [ -e "$p" ] || [ -L "$p" ]; then fail "$p is left"; fi; done; }
  holds() { if [ ! -f "$1" ] || [ "$(cat "$1")" != "$2" ]; then fail "$1 does not hold '$2'"; fi; }
  mode_of() { [ "$(stat -c %a:%U:%G "$1")" = "$2" ] || fail "$1 is $(stat -c %a:%U:%G "$1"), not $2"; }
  run() { sh "$deb/$1" "$2" >>"$work/stdout" 2>>"$err" || fail "$1 $2 exited $?"; }
  said() { grep -qF -- "$1" "$err" || fail "nothing on stderr says '$1'"; }

  # The simulated daemon started as its unit starts it (on a free port), and stopped.
  start_daemon() {
    local exec_start a args=() i
    mkdir -p /var/lib/vantorix-sim # the unit's StateDirectory
    exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
    read -r -a a <<<"$exec_start"
    for ((i = 1; i < ${#a[@]}; i++)); do
      case ${a[i]} in
        --port) args+=(--port 0); i=$((i + 1)) ;;
        *) args+=("${a[i]}") ;;
      esac
    done
    "$server" "${args[@]}" 2>"$work/daemon.log" &
    daemon=$!
    wait_for_port "$work/daemon.log" || fail "the daemon did not start"
  }
  stop_daemon() {
    kill "$daemon"
    wait "$daemon" || true
    daemon=""
  }
  daemon=""
  trap 'if [ -n "$daemon" ]; then kill "$daemon"; wait "$daemon" || true; fi' EXIT
  # tolva-sim installed and its daemon made to write its configuration (by creating a PD).
  sim_installed_and_used() {
    run sim/postinst configure
    start_daemon
    ProgramFiles="$work/pf" TOLVA_HOST_ROOT=/var/lib/vantorix-sim/host \
      "$tool" create pd /dev/nvme0n1 --daemon-port "$port" >"$work/tool.out" 2>&1 ||
      { cat "$work/tool.out" "$work/daemon.log"; fail "create pd"; }
    stop_daemon
    [ -s /opt/Vantorix/conf/tolva.conf ] || fail "the daemon wrote no configuration"
  }
  # As dpkg purges: the prerm, the package's files go (the daemon and the event texts it keeps
  # beside them), then the postrm twice.
  sim_purged() {
    run sim/prerm remove
    rm -rf /opt/Vantorix/bin /opt/Vantorix/l10n
    run sim/postrm remove
    run sim/postrm purge
  }
  product_conf_kept() {
    holds /var/opt/vantorix/conf/tolva.conf "$1"
    [ "$(readlink /opt/Vantorix/conf)" = /var/opt/vantorix/conf ] || fail "the link to it is gone"
    gone /var/lib/vantorix-sim
    said "/var/opt/vantorix/conf/tolva.conf is kept"
  }

  # A log folder as the product or an administrator keeps it: the tool's log, a rotated one and
  # another program's.
  log_folder() {
    mkdir -p "$1"
    for f in tolvactl.log tolvactl-2024-03-05T14-07-09.031.log other.log; do echo "$f" >"$1/$f"; done
  }
  log_folder_kept() {
    for f in tolvactl.log tolvactl-2024-03-05T14-07-09.031.log other.log; do holds "$1/$f" "$f"; done
  }

  case $case in
    sim.daemons_own_configuration_goes)
      sim_installed_and_used
      sim_purged
      gone /var/opt/vantorix /opt/Vantorix/conf /opt/Vantorix /var/lib/vantorix-sim
      ;;
    sim.product_configuration_written_since_stays)
      sim_installed_and_used
      echo "the product's" >/opt/Vantorix/conf/tolva.conf
      sim_purged
      product_conf_kept "the product's"
      ;;
    sim.configuration_put_in_its_place_stays)
      sim_installed_and_used
      echo "the administrator's" >/opt/Vantorix/conf/tolva.conf.new
      mv /opt/Vantorix/conf/tolva.conf.new /opt/Vantorix/conf/tolva.conf
      sim_purged
      product_conf_kept "the administrator's"
      ;;
    sim.configuration_the_daemon_never_wrote_stays)
      run sim/postinst configure
      echo "the administrator's" >/opt/Vantorix/conf/tolva.conf
      sim_purged
      product_conf_kept "the administrator's"
      ;;
    sim.existing_configuration_folder_keeps_its_mode)
      mkdir -p /var/opt/vantorix/conf
      chmod 0750 /var/opt/vantorix/conf
      run sim/postinst configure
      mode_of /var/opt/vantorix/conf 750:root:root
      ;;
    tool.fresh_host)
      run tolvactl/postinst configure
      mode_of /var/log/vantorix 2775:root:tolva
      [ "$(readlink /opt/Vantorix/logs)" = /var/log/vantorix ] || fail "no link /opt/Vantorix/logs"
      for f in tolvactl.log tolvactl-2024-03-05T14-07-09.031.log; do echo x >"/var/log/vantorix/$f"; done
      run tolvactl/postrm purge
      gone /var/log/vantorix /opt/Vantorix
      ;;
    tool.product_log_folder_untouched)
      log_folder /opt/Vantorix/logs
      run tolvactl/postinst configure
      run tolvactl/postrm purge
      log_folder_kept /opt/Vantorix/logs
      [ ! -L /opt/Vantorix/logs ] || fail "the product's log folder was replaced by a link"
      ;;
    tool.administrators_log_link_untouched)
      log_folder /var/log/elsewhere
      mkdir -p /opt/Vantorix
      ln -s /var/log/elsewhere /opt/Vantorix/logs
      run tolvactl/postinst configure
      run tolvactl/postrm purge
      log_folder_kept /var/log/elsewhere
      [ "$(readlink /opt/Vantorix/logs)" = /var/log/elsewhere ] || fail "the administrator's link is gone"
      ;;
    tool.link_in_place_of_log_folder_not_followed)
      log_folder /var/log/elsewhere
      chmod 0750 /var/log/elsewhere
      ln -s /var/log/elsewhere /var/log/vantorix
      run tolvactl/postinst configure
      mode_of /var/log/elsewhere 750:root:root
      [ -L /var/log/vantorix ] || fail "the link /var/log/vantorix was replaced"
      said "/var/log/vantorix is a symbolic link to /var/log/elsewhere"
      run tolvactl/postrm purge
      log_folder_kept /var/log/elsewhere
      ;;
    tool.administrators_log_folder_mode_kept)
      mkdir -p /var/log/vantorix
      chgrp adm /var/log/vantorix
      chmod 2770 /var/log/vantorix
      run tolvactl/postinst configure
      mode_of /var/log/vantorix 2770:root:adm
      run tolvactl/postinst configure # an upgrade configures again
      mode_of /var/log/vantorix 2770:root:adm
      ;;
    *) fail "no such case" ;;
  esac
  exit 0
fi

# ---- The cases, each in its own namespace -----------------------------------------------------
server=$1 tool=$2
if [ "$(id -u)" != 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "SKIP: the maintainer scripts run as root in a private mount namespace, not to be had here"
  exit 77
fi
for cmd in addgroup getent cmp; do
  command -v "$cmd" >/dev/null || { echo "SKIP: $cmd is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=(
  sim.daemons_own_configuration_goes
  sim.product_configuration_written_since_stays
  sim.configuration_put_in_its_place_stays
  sim.configuration_the_daemon_never_wrote_stays
  sim.existing_configuration_folder_keeps_its_mode
  tool.fresh_host
  tool.product_log_folder_untouched
  tool.administrators_log_link_untouched
  tool.link_in_place_of_log_folder_not_followed
  tool.administrators_log_folder_mode_kept
)
failed=0
for c in "${cases[@]}"; do
  mkdir "$work/$c"
  if unshare --mount bash "$0" --inside "$c" "$server" "$tool" "$work/$c"; then
    echo "ok: $c"
  else
    failed=1
  fi
done
exit $failed

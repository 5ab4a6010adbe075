# Shell functions for the scripts that run the tool against the simulated daemon; source this file.

# wait_for_port LOG [TRIES]: waits (TRIES × 50 ms, default 200) until the daemon writing LOG says
# which port it serves on, and sets $port. On a timeout it prints the log and returns 1.
wait_for_port() {
  local log=$1 tries=${2:-200}
  port=""
  for _ in $(seq "$tries"); do
    port=$(sed -n 's/.*serving on localhost:\([0-9]*\).*/\1/p' "$log")
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  cat "$log" >&2
  return 1
}

# start_sim_daemon BUILD WORK [DAEMON-FLAGS...]: installs the simulated daemon of BUILD where the
# product keeps it under the product root WORK/pf (the tool finds the daemon by that path), with
# WORK/host as the host root, exports both, starts it on a free port with its log in
# WORK/daemon.log, and sets $daemon (its PID) and $port.
start_sim_daemon() {
  local build=$1 work=$2
  shift 2
  export ProgramFiles="$work/pf" TOLVA_HOST_ROOT="$work/host"
  mkdir -p "$ProgramFiles/Vantorix/bin" "$TOLVA_HOST_ROOT"
  cp "$build/sim/tolva_server.exe" "$ProgramFiles/Vantorix/bin/"
  "$ProgramFiles/Vantorix/bin/tolva_server.exe" --port 0 "$@" 2>"$work/daemon.log" &
  daemon=$!
  wait_for_port "$work/daemon.log"
}

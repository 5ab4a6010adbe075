#!/usr/bin/env bash
# Tests of the Ansible collection vantorix.tolva:
#   1. ansible-test sanity on the collection, offline, on the Python that runs
#      ansible-core (Debian's), with the linters that are installed;
#   2. the unit tests of the matching and planning logic, the host's lock and
#      the modules' read-plan-send (stdlib unittest);
#   3. plays run by ansible-playbook against localhost and a simulated daemon
#      started here in a temporary root and stopped at the end, two at once
#      among them.
#
# Usage: tests/run.sh TOLVACTL TOLVAMON TOLVA_SERVER
# Exit status: 0 when everything passed, 1 when something failed, 2 on wrong
# arguments, 77 (with a one-line reason) when ansible-core is not installed.
# ASAN_OPTIONS, when set, reaches the tools unchanged (sanitizer builds); when
# it is not set, it is set to detect_leaks=0: the leak check at every exit of
# a sanitizer build is not what these tests check, and costs a few hundred
# milliseconds a call (a non-sanitizer build ignores the variable).
set -u -o pipefail
export ASAN_OPTIONS="${ASAN_OPTIONS-detect_leaks=0}"

if [ $# -ne 3 ]; then
    echo "usage: $0 TOLVACTL TOLVAMON TOLVA_SERVER" >&2
    exit 2
fi
for prog in ansible-playbook ansible-test; do
    if ! command -v "$prog" >/dev/null 2>&1; then
        echo "SKIP: $prog not found; install Debian's ansible-core to run these tests"
        exit 77
    fi
done

TOLVACTL=$(readlink -f "$1")
TOLVAMON=$(readlink -f "$2")
TOLVA_SERVER=$(readlink -f "$3")
for prog in "$TOLVACTL" "$TOLVAMON" "$TOLVA_SERVER"; do
    if [ ! -x "$prog" ]; then
        echo "$0: $prog is not an executable file" >&2
        exit 2
    fi
done

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
# The Python that runs ansible-core: modules, unit tests and sanity use it too.
PY=$(sed -n '1s/^#! *//p' "$(command -v ansible-playbook)" | awk '{print $NF}')
case "$PY" in
    */env|python3|'') PY=$(command -v python3) ;;
esac
PYVER=$("$PY" -c 'import sys; print("%d.%d" % sys.version_info[:2])')

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tolva-ansible.XXXXXX")
DAEMON_PID=
cleanup() {
    if [ -n "$DAEMON_PID" ] && kill -0 "$DAEMON_PID" 2>/dev/null; then
        kill "$DAEMON_PID" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$DAEMON_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$DAEMON_PID" 2>/dev/null
        wait "$DAEMON_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); echo "ok - $*"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL - $*"; }
check() {  # check DESCRIPTION COMMAND...: one check, passed when COMMAND succeeds
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
START=$(date +%s)

# ansible-test needs the collection at .../ansible_collections/vantorix/tolva.
TREE=$WORK/tree
COLL=$TREE/ansible_collections/vantorix/tolva
mkdir -p "$TREE/ansible_collections/vantorix"
cp -a "$SOURCE" "$COLL"
rm -rf "$COLL/tests/output"

# --------------------------------------------------------------------------
echo "== sanity (ansible-test sanity, Python $PYVER at $PY)"
SKIPS=()
skip_test() {  # skip_test TEST WHY
    SKIPS+=(--skip-test "$1")
    echo "skipped sanity test $1: $2"
}
has_module() { "$PY" -c "import $1" >/dev/null 2>&1; }
# Each of these tests runs a tool that ansible-core does not depend on; without
# its Debian package the test cannot run, and is skipped rather than fetched.
has_module pylint || skip_test pylint "no pylint (Debian package pylint)"
has_module pycodestyle || skip_test pep8 "no pycodestyle (Debian package python3-pycodestyle)"
has_module yamllint || skip_test yamllint "no yamllint (Debian package yamllint)"
if ! has_module voluptuous; then
    skip_test validate-modules "no voluptuous (Debian package python3-voluptuous)"
    skip_test runtime-metadata "no voluptuous (Debian package python3-voluptuous)"
fi
command -v shellcheck >/dev/null 2>&1 || skip_test shellcheck "no shellcheck (Debian package shellcheck)"
# The collection keeps no changelog fragments (antsibull-changelog is not in Debian).
skip_test changelog "the collection keeps no changelogs/ (antsibull-changelog is not packaged by Debian)"
# PowerShell is not on a Debian machine, and the collection has no PowerShell code.
skip_test pslint "no PowerShell code, and no pwsh on Debian"

# tests/sanity_offline.py hands every test this Python instead of a virtual
# environment filled from the network; HOME keeps ansible-test's caches here.
STAGE=$(date +%s)
if (cd "$COLL" && HOME=$WORK/home ANSIBLE_HOME=$WORK/home/.ansible \
        "$PY" tests/sanity_offline.py --local --python "$PYVER" --python-interpreter "$PY" \
        --color no "${SKIPS[@]}") > "$WORK/sanity.log" 2>&1; then
    pass "ansible-test sanity ($(grep -c '^Running sanity test' "$WORK/sanity.log") tests run, $((${#SKIPS[@]} / 2)) skipped, $(($(date +%s) - STAGE)) s)"
else
    grep -v '^Running sanity test' "$WORK/sanity.log"
    fail "ansible-test sanity"
fi

# --------------------------------------------------------------------------
echo "== unit tests (python3 -m unittest)"
UNIT=ansible_collections.vantorix.tolva.tests.unit.plugins.module_utils
if (cd "$WORK" && PYTHONPATH=$TREE TOLVA_ID_SPACE_HEADER=$SOURCE/../../src/tvapi/id_space.h \
        "$PY" -m unittest -v "$UNIT.test_tolva_model" "$UNIT.test_tolva_lock" "$UNIT.test_tolva_cli" \
        "$UNIT.test_tolva_id_space") > "$WORK/unit.log" 2>&1; then
    pass "unit tests: $(grep -E '^Ran [0-9]+ tests?' "$WORK/unit.log"), OK"
else
    cat "$WORK/unit.log"
    fail "unit tests"
fi

# --------------------------------------------------------------------------
echo "== integration (ansible-playbook against a simulated daemon)"
STAGE=$(date +%s)
D=$WORK/daemon
mkdir -p "$D/pf" "$D/host"
export ProgramFiles=$D/pf TOLVA_HOST_ROOT=$D/host
# Eight drives of 2 GB; the host holds nvme7 (mounted file systems), so that
# making it a physical drive fails for that item alone.
"$TOLVA_SERVER" --port 0 --root "$D/pf/Vantorix" --drives 8 --capacity 2GB --in-use 7 \
    --time-speed 20 > "$D/daemon.log" 2>&1 &
DAEMON_PID=$!
PORT=
for _ in $(seq 100); do
    PORT=$(sed -n 's/.*serving on localhost:\([0-9][0-9]*\).*/\1/p' "$D/daemon.log" | head -n 1)
    [ -n "$PORT" ] && break
    kill -0 "$DAEMON_PID" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$PORT" ]; then
    cat "$D/daemon.log"
    fail "the simulated daemon did not start"
    echo "$PASSED passed, $FAILED failed"
    exit 1
fi
echo "simulated daemon on port $PORT"

export ANSIBLE_COLLECTIONS_PATH=$TREE ANSIBLE_HOME=$WORK/home/.ansible ANSIBLE_LOCAL_TEMP=$WORK/home/tmp \
    ANSIBLE_REMOTE_TEMP=$WORK/home/rtmp ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
    ANSIBLE_CONFIG=$COLL/tests/integration/ansible.cfg
PLAYS=$COLL/tests/integration
# The base time of the schedule lies ahead, so that no scheduled check starts
# (and writes events) while the test runs.
BASE_TIME=$(date -d '+30 days' '+%Y-%m-%d 02:00')
cat > "$WORK/vars.json" <<EOF
{"tolva_port": $PORT, "tolvactl": "$TOLVACTL", "tolvamon": "$TOLVAMON", "cc_base_time": "$BASE_TIME"}
EOF
RUN=0
play() {  # play NAME [ansible-playbook options]: runs tests/integration/NAME.yml; RECAP is its recap line
    local name=$1
    shift
    RUN=$((RUN + 1))
    LOG=$WORK/play$RUN-$name.log
    (cd "$WORK" && timeout 900 ansible-playbook -i "$PLAYS/inventory" -e "@$WORK/vars.json" "$@" \
        "$PLAYS/$name.yml") > "$LOG" 2>&1
    PLAY_RC=$?
    RECAP=$(grep -E '^localhost +: ' "$LOG" | tail -n 1)
    echo "$name.yml $*: ${RECAP:-no recap (exit status $PLAY_RC)}"
}
recap() {  # recap FIELD: the count of the recap line, -1 without one
    local n
    n=$(sed -n "s/.* $1=\([0-9][0-9]*\).*/\1/p" <<< "$RECAP")
    echo "${n:--1}"
}
played_ok() {  # the play ran every task; failures that it expected are "ignored"
    if [ "$PLAY_RC" -eq 0 ] && [ "$(recap failed)" -eq 0 ] && [ "$(recap unreachable)" -eq 0 ]; then
        return 0
    fi
    grep -E -B2 -A12 '^(fatal|failed):|FAILED!|ERROR!' "$LOG" | head -n 60
    return 1
}
snapshot() {  # snapshot FILE [--events-only]: the daemon's state and event count
    "$PY" "$PLAYS/tolva_state.py" "$TOLVACTL" "$PORT" "${@:2}" > "$1"
}
events_of() { "$PY" -c 'import json,sys; print(json.load(open(sys.argv[1]))["events"])' "$1"; }
same_state() {  # same_state A B: the same objects (the event count aside)
    "$PY" -c 'import json,sys; a, b = (json.load(open(p))["state"] for p in sys.argv[1:]); sys.exit(a != b)' "$1" "$2"
}
# check_nothing_sent PLAY BEFORE AFTER WHAT: between two snapshots the play sent no changing
# request (the event count did not move) and the objects stayed the same (WHAT says so).
check_nothing_sent() {
    check "$1: no changing request (event count $(events_of "$2") -> $(events_of "$3"))" \
        test "$(events_of "$2")" -eq "$(events_of "$3")"
    check "$1: $4" same_state "$2" "$3"
}
wait_for_init() {
    "$TOLVAMON" wait --for init --timeout 120s --quiet --daemon-port "$PORT" >/dev/null 2>&1
}

play build
check "build: the array is built (RAID5 of three drives, a global hotspare, a virtual drive)" played_ok
check "build: the first run changes the array" test "$(recap changed)" -gt 0
check "build: the drive group finishes its initialisation" wait_for_init

snapshot "$WORK/s1.json"
play build
check "build again: runs" played_ok
check "build again: 0 changed in the play recap" test "$(recap changed)" -eq 0
snapshot "$WORK/s2.json"
check_nothing_sent "build again" "$WORK/s1.json" "$WORK/s2.json" "the objects are unchanged"

play change --check --diff
check "change --check: runs, its assertions hold" played_ok
CHECK_CHANGED=$(recap changed)
check "change --check: reports the changes ($CHECK_CHANGED changed)" test "$CHECK_CHANGED" -gt 0
snapshot "$WORK/s3.json"
check_nothing_sent "change --check" "$WORK/s2.json" "$WORK/s3.json" "the objects are unchanged"

play refuse
check "refuse: destructive tasks fail and the play's assertions hold" played_ok
check "refuse: every refused task failed (4 ignored)" test "$(recap ignored)" -eq 4
snapshot "$WORK/s4.json"
check_nothing_sent "refuse" "$WORK/s3.json" "$WORK/s4.json" \
    "the group and its virtual drive are still there"

play failures
check "failures: a partial failure and an unreachable daemon fail their tasks as expected" played_ok
check "failures: both tasks failed (2 ignored)" test "$(recap ignored)" -eq 2

play change --diff
check "change: runs" played_ok
check "change: changes what --check reported ($(recap changed) changed, $CHECK_CHANGED reported)" \
    test "$(recap changed)" -gt 0 -a "$(recap changed)" -eq "$CHECK_CHANGED"
check "change: the RAID1 group finishes its initialisation" wait_for_init
snapshot "$WORK/s5.json" --events-only
play change
check "change again: 0 changed" test "$(recap changed)" -eq 0 -a "$PLAY_RC" -eq 0
snapshot "$WORK/s6.json" --events-only
check "change again: no changing request (event count $(events_of "$WORK/s5.json") -> $(events_of "$WORK/s6.json"))" \
    test "$(events_of "$WORK/s5.json")" -eq "$(events_of "$WORK/s6.json")"

play teardown
check "teardown: deletes everything, the group with its virtual drives by force" played_ok
check "teardown: changes the array" test "$(recap changed)" -gt 0
play teardown
check "teardown again: 0 changed" test "$(recap changed)" -eq 0 -a "$PLAY_RC" -eq 0

# The modules' lock is the host's own file; another program holds it here
# while a task waits for it.
LOCK=/run/lock/tolva-ansible.lock
snapshot "$WORK/s7.json"
"$PY" -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_CREAT, 0o644)
fcntl.flock(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(120)' "$LOCK" "$WORK/locked" &
HOLDER=$!
for _ in $(seq 100); do
    [ -e "$WORK/locked" ] && break
    sleep 0.1
done
play locked
kill "$HOLDER" 2>/dev/null
wait "$HOLDER" 2>/dev/null
check "locked: a task gives up after lock_timeout, naming $LOCK" played_ok
snapshot "$WORK/s8.json"
check_nothing_sent "locked" "$WORK/s7.json" "$WORK/s8.json" "the drive is not a physical drive"

# Two copies of a play started at once against the host build the array
# together: both succeed, and each object exists once.
plays_at_once() {  # plays_at_once NAME [options]: two copies of NAME.yml at once; passes when both ran every task
    local name=$1 i ok=0
    shift
    local pids=() logs=()
    for i in 1 2; do
        RUN=$((RUN + 1))
        logs+=("$WORK/play$RUN-$name.log")
        (cd "$WORK" && timeout 900 ansible-playbook -i "$PLAYS/inventory" -e "@$WORK/vars.json" "$@" \
            "$PLAYS/$name.yml") > "${logs[-1]}" 2>&1 &
        pids+=($!)
    done
    for i in 0 1; do
        wait "${pids[$i]}"
        PLAY_RC=$?
        LOG=${logs[$i]}
        RECAP=$(grep -E '^localhost +: ' "$LOG" | tail -n 1)
        echo "$name.yml $* (copy $((i + 1))): ${RECAP:-no recap (exit status $PLAY_RC)}"
        played_ok || ok=1
    done
    return $ok
}
objects() {  # objects FILE: the count of drive groups and of virtual drives in a snapshot, as "DG VD"
    "$PY" -c 'import json,sys; s = json.load(open(sys.argv[1]))["state"]; print(len(s["drive_groups"] or []), len(s["virtual_drives"] or []))' "$1"
}
for round in 1 2 3 4 5; do
    check "at once, round $round: two builds of one array both succeed" plays_at_once concurrent
    snapshot "$WORK/r$round-build.json"
    check "at once, round $round: one drive group and one virtual drive ($(objects "$WORK/r$round-build.json"))" \
        test "$(objects "$WORK/r$round-build.json")" = "1 1"
    # the group stands, whatever the copies did, before two tasks carve in it at once
    play concurrent
    check "at once, round $round: the array stands" played_ok
    check "at once, round $round: two tasks carving one more virtual drive both succeed" \
        plays_at_once concurrent --tags virtual_drive -e vd_size=500MB
    snapshot "$WORK/r$round-vd.json"
    check "at once, round $round: one virtual drive more ($(objects "$WORK/r$round-vd.json"))" \
        test "$(objects "$WORK/r$round-vd.json")" = "1 2"
    play teardown
    check "at once, round $round: teardown" played_ok
done

echo "== integration took $(($(date +%s) - STAGE)) s, all $(($(date +%s) - START)) s"
echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]

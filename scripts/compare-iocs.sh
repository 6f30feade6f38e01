#!/usr/bin/env bash
# Runs iocBoot/iocSim/st.cmd in the example IOC of an EPICS build and in the stand-alone IOC,
# each in a directory of its own holding db/ and cfg/, and compares what they print (times,
# thread names and up-time counters masked) and the register dumps they write: identical, or the
# first differing lines and a failure.
#
#   scripts/compare-iocs.sh EPICS_TOP STANDALONE_BUILD_DIR
#
# EPICS_TOP is the module's tree built the EPICS way with BUILD_IOCS = YES; STANDALONE_BUILD_DIR
# is a configured CMake build of the same sources, whose IOC (vyxCamlinkIoc) and run directory
# are brought up to date first. The scratch directory is removed after a pass and kept after a
# failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 EPICS_TOP STANDALONE_BUILD_DIR" >&2; exit 2; }
epics_top=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

readonly SCRIPT=$top/iocBoot/iocSim/st.cmd
readonly DUMP=KAVEL0-writable.txt
readonly RUN_TIMEOUT=300
readonly REAL_IOC=$epics_top/iocs/vyxCamlinkIOC/bin/linux-x86_64/vyxCamlinkApp
readonly REAL_DBD=$epics_top/iocs/vyxCamlinkIOC/dbd/vyxCamlinkApp.dbd
readonly HOST_IOC=$build/vyxCamlinkIoc

say() { echo "compare-iocs: $*"; }
fail() { echo "compare-iocs: FAILED: $*" >&2; echo "compare-iocs: kept $work" >&2; exit 1; }

cmake --build "$build" --target vyxCamlinkIoc vyx_rundir -j 6 > "$build/compare-iocs.build.log" 2>&1 || {
    tail -n 20 "$build/compare-iocs.build.log" >&2
    echo "compare-iocs: cannot build the stand-alone IOC in $build" >&2
    exit 2
}
for f in "$REAL_IOC" "$REAL_DBD" "$HOST_IOC" "$epics_top/db" "$build/run/db"; do
    [ -e "$f" ] || { echo "compare-iocs: missing $f" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-iocs.XXXXXX")

# CA stays on loopback on a port of its own, should anything start a server.
export EPICS_CA_ADDR_LIST=127.0.0.1 EPICS_CA_AUTO_ADDR_LIST=NO
export EPICS_CAS_INTF_ADDR_LIST=127.0.0.1 EPICS_CAS_BEACON_ADDR_LIST=127.0.0.1
export EPICS_CAS_AUTO_BEACON_ADDR_LIST=NO EPICS_CA_SERVER_PORT=${COMPARE_CA_PORT:-15984}
export TZ=UTC

# start_ioc NAME DB_DIR EXECUTABLE BOOT_LINES...: starts the IOC on the boot lines and st.cmd
# in $work/NAME, its input at its end; its output goes to $work/NAME.out, its status to
# $work/NAME.status.
start_ioc() {
    local name=$1 db=$2 exe=$3
    shift 3
    mkdir -p "$work/$name"
    cp -r "$db" "$work/$name/db"
    cp -r "$top/cfg" "$work/$name/cfg"
    printf '%s\n' "$@" "< $SCRIPT" > "$work/$name.cmd"
    say "running st.cmd in the $name IOC"
    (cd "$work/$name" && status=0 &&
     timeout "$RUN_TIMEOUT" "$exe" "$work/$name.cmd" < /dev/null > "$work/$name.out" 2>&1 || status=$?
     echo "$status" > "$work/$name.status") &
    pids+=($!)
}

ended_well() {
    [ "$(cat "$work/$1.status")" = 0 ] || fail "the $1 IOC ended with status $(cat "$work/$1.status") (output: $work/$1.out)"
}

# Times, thread names and the card's up-time counters differ from run to run.
mask() {
    sed -E -e 's#[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?#<time>#g' \
           -e 's#(in thread) [^ ]+#\1 <thread>#g' \
           -e 's#(UpTimeCnt: )[0-9]+#\1<n>#' "$1"
}

# first_differences A B WHAT: nothing when the files are identical, else fails with the first
# differing lines.
first_differences() {
    local diffs
    if ! diffs=$(diff "$1" "$2"); then
        echo "$diffs" | head -n 20 >&2
        fail "$3 differ (< EPICS IOC, > stand-alone IOC)"
    fi
}

# Both at once: each bring-up of the simulated card takes some seconds.
pids=()
start_ioc real "$epics_top/db" "$REAL_IOC" \
    "dbLoadDatabase(\"$REAL_DBD\")" "vyxCamlinkApp_registerRecordDeviceDriver(pdbbase)"
start_ioc standalone "$build/run/db" "$HOST_IOC"
wait "${pids[@]}"
ended_well real
ended_well standalone

# The real IOC's two registration lines come before the script's; the rest is the script's.
tail -n +3 "$work/real.out" > "$work/real.script.out"
mask "$work/real.script.out" > "$work/real.masked"
mask "$work/standalone.out" > "$work/standalone.masked"
first_differences "$work/real.masked" "$work/standalone.masked" "the outputs"
[ -f "$work/real/$DUMP" ] && [ -f "$work/standalone/$DUMP" ] || fail "a dump file $DUMP is missing"
first_differences "$work/real/$DUMP" "$work/standalone/$DUMP" "the dump files"
say "ok: outputs ($(wc -l < "$work/standalone.masked") lines) and dump files identical"
rm -rf "$work"

#!/usr/bin/env bash
# Builds the module and its example IOC the EPICS way against an EPICS installation, starts the
# IOC and drives it over Channel Access on loopback: images, TIFF files, register records, the
# PLL, the shutter chain, the serial line, asyn's disconnect and reconnect of the acquiring
# camera and the IOC's exit; starts it again with the camera's image channel failing until the
# IOC runs; then compares it with the stand-alone IOC on iocBoot/iocSim/st.cmd
# (scripts/compare-iocs.sh).
#
#   scripts/epics-check.sh RELEASE_LOCAL [CONFIG_SITE_LOCAL]
#
# RELEASE_LOCAL defines EPICS_BASE, ASYN, ADCORE and BUSY; CONFIG_SITE_LOCAL holds the switches
# ADCore was built with (WITH_TIFF ...). Both become the scratch tree's configure/*.local, with
# BUILD_IOCS = YES. The scratch tree is removed after a pass and kept after a failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# What the example IOC's st.cmd sets up.
readonly PREFIX=VYX:
readonly CAM=${PREFIX}cam1:
readonly IMAGE=${PREFIX}image1:
readonly TIFF=${PREFIX}TIFF1:
readonly BOARD=${PREFIX}B0:
readonly LANE=${PREFIX}B0L0:
readonly SERIAL=${PREFIX}ser1
readonly CAM_PORT=CAM0 SERIAL_PORT=SER0
readonly WIDTH=640 HEIGHT=480 BITS=12
readonly NUM_IMAGES=5

# Seconds: the IOC's start (board bring-up included), a condition, the IOC's exit, and how long
# a stopped camera's counter is watched (many image periods).
readonly START_TIMEOUT=180 WAIT_TIMEOUT=30 EXIT_TIMEOUT=15 STILL_TIME=2

work=
ioc_pid=
ioc_log=
repeater_pid=

say() { echo "epics-check: $*"; }
checked() { echo "epics-check: ok: $*"; }

fail() {
    echo "epics-check: FAILED: $*" >&2
    if [ -n "$ioc_pid" ] && [ -f "$ioc_log" ]; then
        local first
        first=$(first_error "$ioc_log")
        [ -n "$first" ] && echo "epics-check: the IOC log's first error: $first" >&2
        echo "epics-check: IOC log: $ioc_log" >&2
    fi
    exit 1
}

# Ends what the check started, by pid; the scratch tree goes only after a pass.
cleanup() {
    local status=$?
    if [ -n "$ioc_pid" ] && kill -0 "$ioc_pid" 2>/dev/null; then
        kill "$ioc_pid" 2>/dev/null || true
        wait_gone "$ioc_pid" 5 || kill -9 "$ioc_pid" 2>/dev/null || true
    fi
    if [ -n "$repeater_pid" ]; then
        kill "$repeater_pid" 2>/dev/null || true
        wait "$repeater_pid" 2>/dev/null || true
    fi
    exec 3>&- 2>/dev/null || true
    if [ -n "$work" ]; then
        if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "epics-check: scratch tree kept: $work" >&2; fi
    fi
}

# wait_gone PID SECONDS: true once the process has ended.
wait_gone() {
    local deadline=$((SECONDS + $2))
    while kill -0 "$1" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# The lines of the IOC log that report a fault of the database load or of iocInit.
error_lines() {
    grep -n -i -E 'error|warn|redefin|can.t|cannot|fail|invalid|illegal|bad |not found|no such|unknown|line number=' "$1" || true
}

first_error() { error_lines "$1" | head -1; }

# release_value FILE NAME: NAME as make expands it from FILE.
release_value() {
    printf 'include %s\nall:\n\t@echo "$(%s)"\n' "$1" "$2" | make -s --no-print-directory -f - all
}

# Channel Access, loopback only.
ca_get() { "$ca_bin/caget" -t -w 5 "$@"; }
ca_put() { "$ca_bin/caput" -w 5 "$@" >/dev/null; }
pv_is() { [ "$(ca_get "$1" 2>/dev/null)" = "$2" ]; }
pv_at_least() { local v; v=$(ca_get "$1" 2>/dev/null) && [ "$v" -ge "$2" ]; }
# Within the last digit of a value printed with six decimals.
pv_near() { local v; v=$(ca_get -f 6 "$1" 2>/dev/null) && awk -v a="$v" -v b="$2" 'BEGIN { d = a - b; exit !(d < 1e-6 && d > -1e-6) }'; }
expect_pv() {
    wait_until "$WAIT_TIMEOUT" pv_is "$1" "$2" || fail "$1 is \"$(ca_get "$1" 2>&1 || true)\", expected \"$2\""
}
expect_number() {
    wait_until "$WAIT_TIMEOUT" pv_near "$1" "$2" || fail "$1 is $(ca_get "$1" 2>&1), expected $2"
}
expect_no_alarm() {
    local severity
    severity=$(ca_get "$1.SEVR" 2>&1) || fail "no answer from $1.SEVR: $severity"
    [ "$severity" = NO_ALARM ] || fail "$1 is in alarm: $severity $(ca_get "$1.STAT" 2>&1 || true)"
}

check_arguments() {
    [ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 RELEASE_LOCAL [CONFIG_SITE_LOCAL]" >&2; exit 2; }
    release=$1
    config_site=${2:-}
    [ -f "$release" ] && [ -r "$release" ] || fail "RELEASE_LOCAL $release: no such readable file"
    release=$(cd "$(dirname "$release")" && pwd)/$(basename "$release")
    if [ -n "$config_site" ]; then
        [ -f "$config_site" ] && [ -r "$config_site" ] || fail "CONFIG_SITE_LOCAL $config_site: no such readable file"
        config_site=$(cd "$(dirname "$config_site")" && pwd)/$(basename "$config_site")
    fi
    git -C "$top" rev-parse --git-dir >/dev/null 2>&1 || fail "$top is not a git checkout: the scratch copy takes its files from git"
}

# release_dir NAME: the directory that RELEASE_LOCAL gives NAME.
release_dir() {
    local value
    value=$(release_value "$release" "$1" 2>&1) || fail "RELEASE_LOCAL $release cannot be read by make: $value"
    [ -n "$value" ] || fail "RELEASE_LOCAL $release does not define $1"
    [ -d "$value" ] || fail "RELEASE_LOCAL $release: $1=$value is no directory"
    echo "$value"
}

# The release's modules must exist, built, where RELEASE_LOCAL says.
check_release() {
    epics_base=$(release_dir EPICS_BASE)
    asyn=$(release_dir ASYN)
    adcore=$(release_dir ADCORE)
    busy=$(release_dir BUSY)
    [ -z "$(release_value "$release" KAVEL)" ] || fail "RELEASE_LOCAL $release defines KAVEL: the check drives the simulated card, which the build makes only without it"
    [ -f "$epics_base/configure/CONFIG" ] || fail "RELEASE_LOCAL $release: EPICS_BASE=$epics_base holds no configure/CONFIG"
    [ -f "$adcore/ADApp/commonDriverMakefile" ] || fail "RELEASE_LOCAL $release: ADCORE=$adcore holds no ADApp/commonDriverMakefile"
    [ -f "$asyn/dbd/asyn.dbd" ] || fail "RELEASE_LOCAL $release: ASYN=$asyn holds no built dbd/asyn.dbd"
    [ -f "$busy/dbd/busySupport.dbd" ] || fail "RELEASE_LOCAL $release: BUSY=$busy holds no built dbd/busySupport.dbd"
    arch=${EPICS_HOST_ARCH:-$(perl "$epics_base/lib/perl/EpicsHostArch.pl")}
    export EPICS_HOST_ARCH=$arch
    ca_bin=$epics_base/bin/$arch
    [ -x "$ca_bin/caget" ] && [ -x "$ca_bin/caput" ] && [ -x "$ca_bin/caRepeater" ] ||
        fail "RELEASE_LOCAL $release: EPICS_BASE=$epics_base has no caget, caput, caRepeater in bin/$arch"
    say "EPICS_BASE=$epics_base ASYN=$asyn ADCORE=$adcore BUSY=$busy ($arch)"
}

# The tree's files as git sees them (tracked and new), without build products or site files.
make_scratch_tree() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/vyx-epics-check.XXXXXX")
    tree=$work/tree
    mkdir -p "$tree"
    (cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$tree")
    cp "$release" "$tree/configure/RELEASE.local"
    if [ -n "$config_site" ]; then cp "$config_site" "$tree/configure/CONFIG_SITE.local"; fi
    printf '\nBUILD_IOCS = YES\n' >> "$tree/configure/CONFIG_SITE.local"
    say "scratch tree $tree"
}

build() {
    say "building the module and the example IOC"
    make -C "$tree" -j"$(nproc)" >"$work/build.log" 2>&1 || {
        tail -30 "$work/build.log" >&2
        fail "the EPICS build failed; see $work/build.log"
    }
    ioc_top=$tree/iocs/vyxCamlinkIOC
    ioc_bin=$ioc_top/bin/$arch/vyxCamlinkApp
    [ -x "$ioc_bin" ] || fail "the build made no $ioc_bin"
    with_tiff=$(grep -c 'TIFF", ""' "$ioc_top/iocBoot/iocVyxCamlink/siteSwitches.cmd" || true)
    checked "make built the module and $ioc_bin"
}

# A server port of its own, so that no other IOC on the machine answers for this one.
choose_ca_port() {
    local port=$((20000 + ($$ % 5000) * 2))
    while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 2)); done
    echo "$port"
}

start_channel_access() {
    local port
    port=$(choose_ca_port)
    export EPICS_CA_SERVER_PORT=$port EPICS_CA_REPEATER_PORT=$((port + 1))
    export EPICS_CA_ADDR_LIST=127.0.0.1 EPICS_CA_AUTO_ADDR_LIST=NO
    export EPICS_CAS_INTF_ADDR_LIST=127.0.0.1 EPICS_CAS_BEACON_ADDR_LIST=127.0.0.1
    export EPICS_CAS_AUTO_BEACON_ADDR_LIST=NO
    export EPICS_CA_MAX_ARRAY_BYTES=10000000
    "$ca_bin/caRepeater" >/dev/null 2>&1 &
    repeater_pid=$!
    say "Channel Access on 127.0.0.1 port $EPICS_CA_SERVER_PORT, caRepeater pid $repeater_pid"
}

ioc_answers() { ca_get "${CAM}Manufacturer_RBV" >/dev/null 2>&1; }

# start_ioc SCRIPT LOG: the IOC on SCRIPT of its boot directory. It reads its shell's input from
# a fifo that the check holds open until it sends "exit"; its output is line-buffered, so that
# the log is whole and in order at every check.
start_ioc() {
    ioc_log=$2
    rm -f "$work/stdin"
    mkfifo "$work/stdin"
    exec 3<>"$work/stdin"
    (cd "$ioc_top/iocBoot/iocVyxCamlink" && exec stdbuf -oL -eL "$ioc_bin" "$1") <"$work/stdin" >"$ioc_log" 2>&1 3>&- &
    ioc_pid=$!
    say "IOC pid $ioc_pid on $1, log $ioc_log"
    local deadline=$((SECONDS + START_TIMEOUT))
    until ioc_answers; do
        kill -0 "$ioc_pid" 2>/dev/null || fail "the IOC ended before it served Channel Access"
        [ "$SECONDS" -lt "$deadline" ] || fail "the IOC did not reach iocRun within ${START_TIMEOUT} s"
        sleep 0.5
    done
    wait_until "$WAIT_TIMEOUT" grep -q 'iocRun: All initialization complete' "$ioc_log" ||
        fail "the IOC serves Channel Access but its log lacks iocInit's last line"
    checked "the IOC reached iocRun and answers over Channel Access"
}

check_startup_log() {
    local faults
    faults=$(error_lines "$ioc_log")
    [ -z "$faults" ] || { echo "$faults" >&2; fail "the database load or iocInit reported faults"; }
    checked "database load and iocInit: no error, no redefined record, no refused link"
}

# The camera port has four addresses; address 0, which the records use, must be connected.
check_camera_port() {
    expect_pv "${CAM}AsynIO.CNCT" Connect
    expect_pv "${CAM}MaxSizeX_RBV" "$WIDTH"
    expect_pv "${CAM}MaxSizeY_RBV" "$HEIGHT"
    expect_no_alarm "${CAM}MaxSizeX_RBV"
    expect_no_alarm "${CAM}ArrayCounter_RBV"
    expect_no_alarm "${CAM}TriggerMode"
    # At start the shutter chain carries ADBase's 1 s and the port's Pulse to the camera side.
    expect_pv "${CAM}TriggerMode_RBV" Pulse
    expect_number "${CAM}AcquireTime_RBV" 1
    checked "camera port connected for address 0, its parameters served ($WIDTH x $HEIGHT)"
}

# asyn's own report of a port, from the IOC's shell: the lines from its header to "Port: NAME".
asyn_report() {
    echo "asynReport 1 $1" >&3
    wait_until "$WAIT_TIMEOUT" grep -q "^Port: $1\$" "$ioc_log" || fail "asynReport 1 $1 gave no report"
    sed -n "/^$1 multiDevice/,/^Port: $1\$/p" "$ioc_log"
}

# One connection each: the configuration command's from the shell, none of asyn's besides.
check_asyn_ports() {
    local report
    report=$(asyn_report "$CAM_PORT")
    echo "$report" | grep -q 'connected:Yes numberConnects 1$' || { echo "$report" >&2; fail "camera port $CAM_PORT is not connected once"; }
    echo "$report" | grep -q '^ *addr 0 autoConnect Yes enabled Yes connected Yes' || { echo "$report" >&2; fail "camera port $CAM_PORT is not connected for address 0"; }
    report=$(asyn_report "$SERIAL_PORT")
    echo "$report" | grep -q 'connected:Yes numberConnects 1$' || { echo "$report" >&2; fail "serial port $SERIAL_PORT is not connected once"; }
    checked "asynReport: $CAM_PORT and $SERIAL_PORT connected once each, $CAM_PORT for address 0"
}

setup_tiff() {
    [ "$with_tiff" -gt 0 ] || { say "no TIFF plugin (WITH_TIFF is not YES)"; return 0; }
    tiff_dir=$work/tiff
    mkdir -p "$tiff_dir"
    ca_put -S "${TIFF}FilePath" "$tiff_dir/"
    ca_put -S "${TIFF}FileName" image
    ca_put -S "${TIFF}FileTemplate" '%s%s_%3.3d.tif'
    ca_put "${TIFF}FileNumber" 1
    ca_put "${TIFF}AutoIncrement" Yes
    ca_put "${TIFF}FileWriteMode" Single
    ca_put "${TIFF}AutoSave" Yes
    ca_put "${TIFF}EnableCallbacks" Enable
    expect_pv "${TIFF}FilePathExists_RBV" Yes
}

# The pixels of the simulated card's test pattern: a ramp (x + y + frame number), masked to BITS.
check_pattern() {
    ca_get -# $((WIDTH * HEIGHT)) "${IMAGE}ArrayData" >"$work/array.txt" 2>&1 || fail "no answer from ${IMAGE}ArrayData"
    perl -e '
        my ($w, $h, $bits, $file) = @ARGV;
        open my $f, "<", $file or die "$file: $!\n";
        my @v = split " ", do { local $/; <$f> };
        shift @v if @v == $w * $h + 1;   # the element count caget puts first
        die "ArrayData holds " . scalar(@v) . " values, not " . $w * $h . "\n" unless @v == $w * $h;
        my $mask = (1 << $bits) - 1;
        for my $y (0 .. $h - 1) {
            for my $x (0 .. $w - 1) {
                my $want = ($v[0] + $x + $y) & $mask;
                my $got = $v[$y * $w + $x];
                die "pixel ($x, $y) is $got, the test pattern has $want\n" unless $got == $want;
            }
        }
    ' "$WIDTH" "$HEIGHT" "$BITS" "$work/array.txt" || fail "${IMAGE}ArrayData does not hold the test pattern"
}

check_images() {
    local cam0 plugin0 unique nsec sec now
    cam0=$(ca_get "${CAM}ArrayCounter_RBV") || fail "no answer from ${CAM}ArrayCounter_RBV"
    plugin0=$(ca_get "${IMAGE}ArrayCounter_RBV") || fail "no answer from ${IMAGE}ArrayCounter_RBV"
    setup_tiff
    ca_put "${CAM}ImageMode" Multiple
    ca_put "${CAM}NumImages" "$NUM_IMAGES"
    ca_put "${CAM}Acquire" 1
    wait_until "$WAIT_TIMEOUT" pv_at_least "${CAM}ArrayCounter_RBV" $((cam0 + NUM_IMAGES)) ||
        fail "${CAM}ArrayCounter_RBV went from $cam0 to $(ca_get "${CAM}ArrayCounter_RBV" 2>&1), not by $NUM_IMAGES"
    expect_pv "${CAM}Acquire_RBV" Done
    wait_until "$WAIT_TIMEOUT" pv_at_least "${IMAGE}ArrayCounter_RBV" $((plugin0 + NUM_IMAGES)) ||
        fail "${IMAGE}ArrayCounter_RBV went from $plugin0 to $(ca_get "${IMAGE}ArrayCounter_RBV" 2>&1), not by $NUM_IMAGES"
    expect_pv "${IMAGE}ArraySize0_RBV" "$WIDTH"
    expect_pv "${IMAGE}ArraySize1_RBV" "$HEIGHT"
    checked "Multiple, $NUM_IMAGES images: camera counter +$NUM_IMAGES, array plugin +$NUM_IMAGES or more, Acquire_RBV Done"

    check_pattern
    unique=$(ca_get "${IMAGE}UniqueId_RBV")
    nsec=$(ca_get "${IMAGE}EpicsTSNsec_RBV")
    sec=$(ca_get "${IMAGE}EpicsTSSec_RBV")
    [ "$unique" -eq $((nsec & 0x1ffff)) ] || fail "${IMAGE}UniqueId_RBV $unique is not the pulse ID $((nsec & 0x1ffff)) of its time stamp (nsec $nsec)"
    now=$(($(date +%s) - 631152000))
    [ $((now - sec)) -le 10 ] && [ $((sec - now)) -le 10 ] || fail "the array's time stamp $sec s is not within 10 s of the clock's $now s (EPICS epoch)"
    checked "ArrayData holds the test pattern; UniqueId_RBV $unique is its stamp's pulse ID; stamp within 10 s of the clock"
    [ "$with_tiff" -eq 0 ] || check_tiff_files
    # Long after the acquisition ended: still exactly the images asked for.
    expect_pv "${CAM}ArrayCounter_RBV" $((cam0 + NUM_IMAGES))
    checked "camera counter still +$NUM_IMAGES"
}

# Each TIFF file: width, height and bits per sample from its first directory, and at least
# the pixels' bytes.
check_tiff_files() {
    local files
    wait_until "$WAIT_TIMEOUT" pv_is "${TIFF}FileNumber_RBV" $((1 + NUM_IMAGES)) ||
        fail "${TIFF}FileNumber_RBV is $(ca_get "${TIFF}FileNumber_RBV" 2>&1), not $((1 + NUM_IMAGES)) after $NUM_IMAGES images"
    files=$(find "$tiff_dir" -name '*.tif' | sort)
    [ "$(echo "$files" | grep -c .)" -eq "$NUM_IMAGES" ] || fail "the TIFF plugin wrote $(echo "$files" | grep -c .) files, not $NUM_IMAGES"
    # shellcheck disable=SC2086
    perl -e '
        my ($w, $h) = (shift, shift);
        for my $file (@ARGV) {
            open my $f, "<:raw", $file or die "$file: $!\n";
            my $data = do { local $/; <$f> };
            my $order = substr($data, 0, 2) eq "II" ? "v" : "n";
            my $long = $order eq "v" ? "V" : "N";
            my $ifd = unpack($long, substr($data, 4, 4));
            my $count = unpack($order, substr($data, $ifd, 2));
            my %tag;
            for my $i (0 .. $count - 1) {
                my ($t, $type, $n, $value) = unpack("$order$order$long a4", substr($data, $ifd + 2 + 12 * $i, 12));
                $tag{$t} = $type == 3 ? unpack($order, $value) : unpack($long, $value);
            }
            my ($fw, $fh, $fb) = ($tag{256} // 0, $tag{257} // 0, $tag{258} // 0);
            die "$file: $fw x $fh, $fb bits, not $w x $h, 16 bits\n" unless $fw == $w && $fh == $h && $fb == 16;
            die "$file: " . length($data) . " bytes, fewer than the image\x27s " . $w * $h * 2 . "\n" if length($data) < $w * $h * 2;
        }
    ' "$WIDTH" "$HEIGHT" $files || fail "a TIFF file is not the image's size"
    checked "TIFF plugin wrote $NUM_IMAGES files of $WIDTH x $HEIGHT, 16 bits"
}

check_registers() {
    local value
    for value in 305419896 -2 0; do
        ca_put "${BOARD}ScratchPad" "$value"
        expect_pv "${BOARD}ScratchPad_RBV" "$value"
    done
    checked "scratch pad longout and longin round trip"
    for value in Disable Enable; do
        ca_put "${LANE}TriggerEnable" "$value"
        expect_pv "${LANE}TriggerEnable_RBV" "$value"
    done
    for value in Discard Pass; do
        ca_put "${LANE}Blowoff" "$value"
        expect_pv "${LANE}Blowoff_RBV" "$value"
    done
    checked "lane bo and bi read back what was written"
    for value in Full Base; do
        ca_put "${LANE}LinkMode" "$value"
        expect_pv "${LANE}LinkMode_RBV" "$value"
    done
    checked "lane mbbo and mbbi read back what was written"
}

# caput with its default time-out: the PLL's two seconds must not hold the CA server's thread.
check_pll() {
    local out
    out=$("$ca_bin/caput" "${LANE}PllClock" "50 MHz" 2>&1) || fail "caput ${LANE}PllClock failed: $out"
    if echo "$out" | grep -q -i -E 'exception|timed out|disconnect|error'; then
        fail "caput ${LANE}PllClock: $out"
    fi
    expect_pv "${LANE}PllConfig" 50
    expect_no_alarm "${LANE}PllConfig"
    checked "caput of PllClock completed without CA exception; PllConfig reads 50"
}

# shutter_row MODE TIME SPEED SHUTTER_MODE PULSE_WIDTH CAMERA_TIME CAMERA_MODE CAMERA_MODE_NAME
# The port's read-backs show the camera's settings as the shutter's read-back chain gave them.
shutter_row() {
    ca_put "${CAM}TriggerMode" "$1"
    ca_put "${CAM}AcquireTime" "$2"
    expect_pv "${CAM}Up900ShutterSpeed" "$3"
    expect_pv "${CAM}Up900ShutterMode" "$4"
    expect_number "${CAM}Up900PulseWidth" "$5"
    expect_number "${CAM}ClAcquireTime" "$6"
    expect_pv "${CAM}ClTriggerMode" "$7"
    expect_number "${CAM}AcquireTime_RBV" "$6"
    expect_pv "${CAM}TriggerMode_RBV" "$8"
    expect_no_alarm "${CAM}Up900Shutter"
    expect_no_alarm "${CAM}Up900Shutter_RBV"
    checked "shutter: $1, $2 s gives speed code $3, mode code $4, pulse width $5; the port reads back $6 s, $8"
}

# Rows of the Up900's table: free run and external by acquire time, pulse by pulse width (us).
check_shutter() {
    shutter_row Internal 0.02 2 1 20000 0.016667 0 Internal
    shutter_row External 0.05 1 0 50000 0.016667 1 External
    shutter_row Pulse 0.001 15 0 1000 0.001 2 Pulse
}

serial_replied() { ca_get "${SERIAL}.AINP" 2>/dev/null | grep -q "^VYXSIM-CAM lane 0 "; }

check_serial() {
    ca_put "${SERIAL}.AOUT" '?\r'
    wait_until "$WAIT_TIMEOUT" serial_replied ||
        fail "${SERIAL}.AINP is \"$(ca_get "${SERIAL}.AINP" 2>&1)\", not the camera's status line"
    checked "asyn record on the serial port: \"?\\r\" got \"$(ca_get "${SERIAL}.AINP")\""
}

array_count() { ca_get "${CAM}ArrayCounter_RBV" || fail "no answer from ${CAM}ArrayCounter_RBV"; }

# expect_images_after COUNT WHAT: the camera counter moves on from COUNT.
expect_images_after() {
    wait_until "$WAIT_TIMEOUT" pv_at_least "${CAM}ArrayCounter_RBV" $(($1 + 2)) ||
        fail "$2: ${CAM}ArrayCounter_RBV stays at $(ca_get "${CAM}ArrayCounter_RBV" 2>&1), Acquire_RBV reads $(ca_get "${CAM}Acquire_RBV" 2>&1)"
}

start_continuous() {
    local count
    count=$(array_count)
    ca_put "${CAM}ImageMode" Continuous
    ca_put "${CAM}Acquire" 1
    expect_images_after "$count" "no images in Continuous mode"
}

stop_acquisition() {
    ca_put "${CAM}Acquire" 0
    expect_pv "${CAM}Acquire_RBV" Done
}

# Requests on the camera port are served in order: once a put to it has completed, so has each
# put before it. A harmless one: the array callbacks are on already.
camera_requests_done() { ca_put -c "${CAM}ArrayCallbacks" Enable; }

# A request at address 0 after asyn's hold-off of 2 s makes its auto-connect connect the camera.
camera_connected_by_request() {
    camera_requests_done
    pv_is "${CAM}AsynIO.CNCT" Connect
}

# asyn reconnects the camera: by the asyn record's Connect, or by its auto-connect (for the port
# as a whole asyn's own connect timer reconnects it at once).
reconnect_camera() {
    case $1 in
    Connect) ca_put "${CAM}AsynIO.CNCT" Connect ;;
    auto-connect) wait_until "$WAIT_TIMEOUT" camera_connected_by_request || fail "asyn's auto-connect did not connect the camera" ;;
    esac
    expect_pv "${CAM}AsynIO.CNCT" Connect
    camera_requests_done
}

# check_state_agrees STATE WHAT: the acquisition state STATE agrees with the images: Done and the
# counter still, or Acquiring and the counter moving.
check_state_agrees() {
    local count
    count=$(array_count)
    case $1 in
    Acquiring) expect_images_after "$count" "$2: Acquire_RBV reads Acquiring" ;;
    Done)
        sleep "$STILL_TIME"
        pv_is "${CAM}ArrayCounter_RBV" "$count" ||
            fail "$2: Acquire_RBV reads Done, yet ${CAM}ArrayCounter_RBV went from $count to $(ca_get "${CAM}ArrayCounter_RBV" 2>&1)"
        expect_pv "${CAM}Acquire_RBV" Done
        ;;
    *) fail "$2: Acquire_RBV reads \"$1\"" ;;
    esac
}

# reconnect_row ADDR HOW: during a Continuous acquisition asyn disconnects the camera at ADDR
# (-1: the port as a whole), an Acquire follows at once, and asyn reconnects the camera.
reconnect_row() {
    local what="ADDR $1: disconnect, Acquire, reconnect by $2" state
    start_continuous
    ca_put "${CAM}AsynIO.ADDR" "$1"
    ca_put "${CAM}AsynIO.CNCT" Disconnect
    expect_pv "${CAM}Acquire_RBV" Done
    ca_put "${CAM}Acquire" 1
    # The Acquire is served before the reconnect is asked for.
    camera_requests_done
    reconnect_camera "$2"
    state=$(ca_get "${CAM}Acquire_RBV") || fail "no answer from ${CAM}Acquire_RBV"
    check_state_agrees "$state" "$what"
    start_continuous
    stop_acquisition
    checked "$what: $state agrees with the images; a new Acquire gives images"
}

check_reconnects() {
    reconnect_row 0 Connect
    reconnect_row 0 auto-connect
    reconnect_row -1 auto-connect
    ca_put "${CAM}AsynIO.ADDR" 0
    expect_pv "${CAM}AsynIO.CNCT" Connect
}

# The IOC ends with images on their way: the image path, the plugins and asyn's threads busy.
acquire_continuously() {
    start_continuous
    checked "Continuous acquisition under way for the exit"
}

stop_ioc() {
    echo exit >&3
    wait_gone "$ioc_pid" "$EXIT_TIMEOUT" || fail "the IOC did not end within ${EXIT_TIMEOUT} s of exit"
    local status=0
    wait "$ioc_pid" || status=$?
    ioc_pid=
    exec 3>&-
    [ "$status" -eq 0 ] || fail "the IOC ended with status $status"
    grep -q 'kavelDev::ExitHook' "$ioc_log" && grep -q 'kavelLib disconnected' "$ioc_log" ||
        fail "the IOC's log lacks the board device's exit lines"
    checked "exit ended the acquiring IOC within ${EXIT_TIMEOUT} s with the board device's exit lines"
}

# A start-up whose camera image channel does not open (lane 0's, destination 1): the example's
# startup script with the simulated card's fault set before the camera port is configured.
write_channel_fault_startup() {
    local boot=$ioc_top/iocBoot/iocVyxCamlink
    sed '/^vyxCamlinkConfig(/i SetKavelSim(0, 0, "channelOpenFails", "1:1")' "$boot/st.cmd" >"$boot/$1"
    grep -q channelOpenFails "$boot/$1" || fail "no line configures the camera port in $boot/st.cmd"
}

# The camera port stays unconnected while its image channel does not open; once the channel
# opens, asyn's auto-connect connects it at a later request and an Acquire gives images.
check_late_image_channel() {
    write_channel_fault_startup st-channel-fault.cmd
    start_ioc st-channel-fault.cmd "$work/ioc-channel-fault.log"
    wait_until "$WAIT_TIMEOUT" grep -q "vyxCamlinkConfig failed for camera $CAM_PORT!" "$ioc_log" ||
        fail "no failed first connection of camera port $CAM_PORT with its image channel closed"
    expect_pv "${CAM}AsynIO.CNCT" Disconnect
    echo 'SetKavelSim(0, 0, "channelOpenFails", "1:0")' >&3
    wait_until "$WAIT_TIMEOUT" camera_connected_by_request ||
        fail "camera port $CAM_PORT did not connect once its image channel opened"
    expect_pv "${CAM}DetectorState_RBV" Idle
    start_continuous
    checked "a start-up whose image channel fails: $CAM_PORT connects by itself once it opens, and Acquire gives images"
    stop_ioc
}

# The simulated IOC's startup script in this build's IOC and in the stand-alone IOC: the same
# lines and the same dump. The stand-alone build is VYX_STANDALONE_BUILD, else the clone's
# build/, else one configured here.
compare_iocs() {
    local standalone=${VYX_STANDALONE_BUILD:-$top/build}
    if [ ! -f "$standalone/CMakeCache.txt" ]; then
        standalone=$work/standalone
        cmake -S "$top" -B "$standalone" >"$work/standalone.log" 2>&1 ||
            fail "cannot configure a stand-alone build; see $work/standalone.log"
    fi
    "$top/scripts/compare-iocs.sh" "$tree" "$standalone" ||
        fail "the IOC and the stand-alone IOC differ on iocBoot/iocSim/st.cmd"
    checked "iocBoot/iocSim/st.cmd: the IOC and the stand-alone IOC print the same and dump the same"
}

main() {
    check_arguments "$@"
    trap cleanup EXIT
    # A time-out's TERM or an interrupt still ends the IOC and caRepeater.
    trap 'exit 1' INT TERM
    check_release
    make_scratch_tree
    build
    start_channel_access
    start_ioc st.cmd "$work/ioc.log"
    check_startup_log
    check_camera_port
    check_asyn_ports
    check_images
    check_registers
    check_pll
    check_shutter
    check_serial
    check_reconnects
    acquire_continuously
    stop_ioc
    check_late_image_channel
    compare_iocs
    say "all checks passed"
}

main "$@"

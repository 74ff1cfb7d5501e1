# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
# The Debian package under a real systemd: a minimal Debian root (debootstrap
# from the mirror apt uses here, cached under /var/cache/corvane-ci between
# runs) booted with systemd-nspawn, the package built by 45-package.sh installed
# into it, and the service checked the way an operator meets it: skipped
# without corvane.cfg, running as corvane with a configuration, plain start-up
# lines in the journal, back within 20 s after kill -9, an invalid
# configuration ending with status 0 and started again, a taken RptrPort
# ending with status 1 and started again, systemctl stop within
# 2 s with the stop line and a de-registration the repeater simulator (inside
# the container, in a network namespace of its own) hears, and purge keeping
# corvane.cfg. Needs root; about a minute warm.
# Environment: CORVANE_CI_CACHE (cache directory), CORVANE_SYSTEMD_DEB (the package).
started=$(date +%s)
src=$(cd "$(dirname "$0")/../.." && pwd)
cache=${CORVANE_CI_CACHE:-/var/cache/corvane-ci}
deb=${CORVANE_SYSTEMD_DEB:-}
if [ -z "$deb" ]; then
    deb=$(ls "$src"/build/deb/amd64/corvane_*_amd64.deb 2>/dev/null | head -n 1 || true)
fi
[ -f "$deb" ] || { echo "systemd: no package (run .ci/steps/45-package.sh first)"; exit 1; }
[ "$(id -u)" = 0 ] || { echo "systemd: needs root (debootstrap, systemd-nspawn)"; exit 1; }

# ---- the cached root: the suite and mirror of this machine's Debian sources
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$( { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    sed -n -e 's/^URIs: *\(http[^ ]*\/debian\/\{0,1\}\)$/\1/p' -e 's/^deb \(\[[^]]*\] \)\{0,1\}\(http[^ ]*\/debian\/\{0,1\}\) .*/\2/p' |
    head -n 1)
[ -n "$suite" ] && [ -n "$mirror" ] || { echo "systemd: no Debian suite or mirror found in /etc/apt"; exit 1; }
include=systemd,systemd-sysv,dbus,iproute2,libmicrohttpd12
key=$(printf '%s %s %s 1' "$suite" "$mirror" "$include" | sha1sum | cut -c1-12)
base=$cache/root-$suite-$key
mkdir -p "$cache"
exec 9> "$cache/lock"
flock 9  # one run builds the root, the others wait for it
if [ ! -e "$base/.complete" ]; then
    echo "systemd: building the $suite root in $base (debootstrap from $mirror)"
    rm -rf "$base.tmp"
    timeout 900 debootstrap --variant=minbase --include="$include" "$suite" "$base.tmp" "$mirror" > "$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log"; rm -rf "$base.tmp"; exit 1; }
    # A quiet boot: no timers that would start apt or fstrim during the checks.
    for t in apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer e2scrub_all.timer fstrim.timer; do
        ln -sf /dev/null "$base.tmp/etc/systemd/system/$t"
    done
    touch "$base.tmp/.complete"
    mv "$base.tmp" "$base"
    echo "systemd: root ready after $(( $(date +%s) - started )) s"
fi
flock -u 9

# ---- a copy of the root for this run, booted
work=$(mktemp -d /var/tmp/corvane-systemd.XXXXXX)
nspawn=
cleanup() {
    if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
        kill -TERM "$nspawn" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$nspawn" 2>/dev/null || true
        wait "$nspawn" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
cp -a "$base" "$work/root"
mkdir -p "$work/ci"
cp "$deb" "$work/ci/corvane.deb"
systemd-nspawn --quiet --register=no --keep-unit --private-network -D "$work/root" \
    --bind="$work/ci:/ci" --bind-ro="$src:/src" --boot > "$work/console.log" 2>&1 &
nspawn=$!

# The container's systemd: a descendant of nspawn in a PID namespace of its own.
leader=
for _ in $(seq 100); do
    for p in $(pgrep -P "$nspawn") $(for c in $(pgrep -P "$nspawn"); do pgrep -P "$c"; done); do
        if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = systemd ] &&
           [ "$(readlink "/proc/$p/ns/pid")" != "$(readlink /proc/self/ns/pid)" ]; then
            leader=$p
        fi
    done
    [ -n "$leader" ] && break
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.1
done
[ -n "$leader" ] || { echo "systemd: the container did not boot"; cat "$work/console.log"; exit 1; }
ct() {  # runs a bash command line inside the booted container, for at most a minute
    timeout 60 nsenter -t "$leader" -m -u -i -n -p -C -- /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        SYSTEMD_PAGER= SYSTEMD_COLORS=0 /bin/bash -c "$1"
}
state=$(ct 'timeout 60 systemctl is-system-running --wait' || true)
echo "systemd: booted ($state) after $(( $(date +%s) - started )) s"

fail=0
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
prop() { ct "systemctl show -p $1 --value corvane.service"; }
# wait_for SECONDS COMMAND: polls COMMAND (inside) every 0.2 s; the seconds it took, or fails.
wait_for() {
    local t0 now
    t0=$(date +%s%N)
    while :; do
        ct "$2" > /dev/null 2>&1 && { echo $(( ($(date +%s%N) - t0) / 1000000 )); return 0; }
        now=$(date +%s%N)
        [ $(( (now - t0) / 1000000000 )) -ge "$1" ] && return 1
        sleep 0.2
    done
}
active_pid() { [ "$(prop ActiveState)" = active ] && prop MainPID; }

# ---- readiness, status line, watchdog, journal priorities, the 62005 flood
# (Type=notify; each check a function of its own, called below)

# Type=notify: systemctl start has returned, so READY=1 came; by then the unit
# is active and the four sockets are bound (checked at once, no waiting).
check_ready_on_return() {
    local ports
    ports=$(ct 'ss -Hlun' | awk '{ n = split($4, a, ":"); print a[n] }' | sort -n | tr '\n' ' ')
    local p bound=1
    for p in 50000 62005 62006 62007; do [[ " $ports" == *" $p "* ]] || bound=0; done
    if [ "$(prop ActiveState)" = active ] && [ "$(prop Type)" = notify ] && [ "$bound" = 1 ]; then
        ok "systemctl start returned after READY=1: active, ports bound ($ports)"
    else
        bad "systemctl start returned before the daemon was ready: $(prop ActiveState), type $(prop Type), ports $ports"
    fi
}

# systemctl show -p StatusText names the repeater and the master once both links are up.
check_status_text() {
    if wait_for 15 'systemctl show -p StatusText --value corvane |
                    grep -q "^repeater 192.0.2.2:50000 alive, master $(sed -n "s/^MasterIP=//p" /ci/corvane.cfg) logged in"' > /dev/null; then
        ok "StatusText: $(prop StatusText)"
    else
        bad "StatusText does not name both links up: '$(prop StatusText)'"
    fi
}

# kill -STOP: the watchdog ends the daemon and systemd starts it again. The
# shipped WatchdogSec=20 with RestartSec=15 would take up to 35 s, so a runtime
# drop-in (removed afterwards) shortens both to 4 s and 2 s for this check.
check_watchdog_restart() {
    [ "$(prop WatchdogUSec)" = 20s ] && ok "shipped unit: WatchdogSec=20" || bad "WatchdogUSec $(prop WatchdogUSec), not 20s"
    ct 'mkdir -p /run/systemd/system/corvane.service.d &&
        printf "[Service]\nWatchdogSec=4\nRestartSec=2\n" > /run/systemd/system/corvane.service.d/ci-watchdog.conf &&
        systemctl daemon-reload && systemctl start corvane.service' ||
        { bad "start for the watchdog check"; ct 'journalctl -u corvane -n 30 --no-pager'; }
    local pid ms since
    pid=$(active_pid || echo 0)
    since=$(ct 'date +%s')
    if [ "$pid" -gt 0 ] 2>/dev/null; then
        ct "kill -STOP $pid"
        # WatchdogSec + RestartSec + 5 s
        if ms=$(wait_for 11 "journalctl -u corvane --since=@$since -o cat | grep -q 'Watchdog timeout' &&
                            p=\$(systemctl show -p MainPID --value corvane) && [ \"\$p\" != 0 ] && [ \"\$p\" != $pid ] &&
                            [ \"\$(systemctl show -p ActiveState --value corvane)\" = active ]"); then
            ok "kill -STOP: watchdog timeout and a new daemon within ${ms} ms (WatchdogSec=4, RestartSec=2 here)"
        else
            bad "kill -STOP: no watchdog restart within 11 s"
        fi
        echo "--- journal of one watchdog restart"
        ct "journalctl -u corvane --since=@$since -o short-precise --no-pager --no-hostname" | grep -v '^-- ' |
            grep -E 'Watchdog|Killing|Main process|Failed|Schedul|Stopped|Started|Starting|Consumed' || true
        echo "---"
    else
        bad "no daemon to stop for the watchdog check"
    fi
    ct 'rm -rf /run/systemd/system/corvane.service.d && systemctl daemon-reload'
}

# A wrong NetworkKey (the repeater simulator started again with another key,
# sending two peer keep-alive requests): journalctl -p warning shows the
# failed-trailer line and none of the start-up lines.
restart_repeater() {  # restart_repeater [ARGS...]: the repeater simulator again, with ARGS
    ct "kill \$(cat /ci/repeater.pid); sleep 0.2
        setsid nsenter --net=/proc/\$(cat /ci/holder.pid)/ns/net -- corvane-sim repeater --config /ci/corvane.cfg \
            --daemon 192.0.2.1 --time 600 $* >> /ci/repeater.log 2>&1 &
        echo \$! > /ci/repeater.pid"
}
check_wrong_key_priority() {
    restart_repeater --key 00112233445566778899aabbccddeeff00112233 --at 1+2x2:peer-keepalive
    if wait_for 10 'journalctl -p warning -u corvane -o cat | grep -q "failed the authentication check: NetworkKey most likely differs"' > /dev/null; then
        ok "wrong NetworkKey: journalctl -p warning shows the failed-trailer line"
    else
        bad "wrong NetworkKey: no failed-trailer line at priority warning"
    fi
    ct 'journalctl -p warning -u corvane -o cat' > "$work/warnings.txt"
    if grep -qE 'TIMER SET|Initializing|Start (Zovu|Repeater RDAC|Local Repeater|Voice to Motorola)|Read Configfile|^Date:' "$work/warnings.txt"; then
        bad "journalctl -p warning shows start-up lines"; cat "$work/warnings.txt"
    else
        ok "journalctl -p warning: no start-up line ($(wc -l < "$work/warnings.txt") lines)"
    fi
    restart_repeater
    # A fresh start registers at once (the old daemon would wait out its 20 s count-down).
    ct 'systemctl restart corvane.service' || { bad "restart after the key check"; ct 'journalctl -u corvane -n 30 --no-pager'; }
}

# 5,000 datagrams a second to 62005 for 30 s during a call from the master
# (its simulator started again with the call): the call reaches the repeater
# whole, journald suppresses nothing of corvane, and the fault line of that
# period (wrong-trailer datagrams from the repeater's address) is in the journal.
check_flood_during_call() {
    local since
    wait_for 15 'systemctl show -p StatusText --value corvane | grep -q "alive, master .* logged in"' > /dev/null || true
    since=$(ct 'date +%s')
    ct 'peers=(nsenter --net=/proc/$(cat /ci/holder.pid)/ns/net --)
        kill $(cat /ci/master.pid); sleep 0.2
        setsid "${peers[@]}" corvane-sim master --config /ci/corvane.cfg --daemon 192.0.2.1 --time 600 \
            --at 1:call=group,src=2620501,dst=9,superframes=85 > /ci/master2.log 2>&1 &
        echo $! > /ci/master.pid
        setsid "${peers[@]}" corvane-sim junk --config /ci/corvane.cfg --daemon 192.0.2.1 --ports 62005 \
            --rate 5000 --kinds random --seed 7 --delay 1 --time 31 > /ci/junk.log 2>&1 &
        setsid "${peers[@]}" corvane-sim junk --config /ci/corvane.cfg --bind 192.0.2.2 --daemon 192.0.2.1 \
            --ports 50000 --rate 5 --kinds trailer --seed 8 --delay 10 --time 20 > /ci/junk-trailer.log 2>&1 &'
    sleep 16
    echo "--- systemctl status corvane during the call"
    ct 'systemctl status corvane --no-pager --lines=0' || true
    echo "---"
    if wait_for 25 'grep -q "call .* heard: group 2620501 -> 9" /ci/repeater.log' > /dev/null; then
        local heard sent
        heard=$(ct 'grep "heard: group 2620501 -> 9" /ci/repeater.log | tail -n 1')
        sent=$(ct 'grep "call sent:" /ci/master2.log | tail -n 1')
        if [[ "$heard" == *"headers 1 DD"*" 510 bursts (0 out of the A..F cycle), 1 terminator,"*"(0 skips)"* ]] &&
           [[ "$sent" == *" 510 bursts,"* ]]; then
            ok "flood on 62005: the call arrived whole (510 bursts, 0 skips)"
        else
            bad "flood on 62005: the call did not arrive whole"; echo "sent: $sent"; echo "heard: $heard"
        fi
    else
        bad "flood on 62005: the call was not heard at the repeater"
    fi
    ct 'cat /ci/junk.log' | tail -n 2
    if ct 'journalctl -o cat' | grep -q 'Suppressed .* messages from corvane.service'; then
        bad "journald suppressed lines of corvane"; ct 'journalctl -o cat' | grep 'Suppressed' | head -3
    else
        ok "journald suppressed nothing of corvane"
    fi
    local logged
    logged=$(ct "journalctl -u corvane --since=@$since -o cat" | grep -c '^Local_Repeater_rdac *$' || true)
    [ "$logged" -ge 10 ] && [ "$logged" -le 340 ] && ok "62005 lines during the flood: $logged (at most 10 a second)" ||
        bad "62005 lines during the flood: $logged, not 10..340"
    if ct "journalctl -p warning -u corvane --since=@$since -o cat" | grep -q 'failed the authentication check'; then
        ok "the fault line of the flood period is in the journal at priority warning"
    else
        bad "the fault line of the flood period is missing"
    fi
    # The real threads keep the pings coming, idle and under the flood: the
    # only watchdog timeout is the one kill -STOP provoked.
    local timeouts
    timeouts=$(ct 'journalctl -u corvane -o cat' | grep -c 'Watchdog timeout' || true)
    [ "$timeouts" = 1 ] && ok "no watchdog timeout but the provoked one" || bad "$timeouts watchdog timeouts, not 1"
}

# Type=notify with an invalid configuration: systemctl start reports the failed
# start (the daemon ended before READY=1).
check_invalid_config_start() {
    if ct "sed -i 's/^RptrID=.*/RptrID=0/' /etc/corvane/corvane.cfg && systemctl start corvane.service" > "$work/start.txt" 2>&1; then
        bad "invalid configuration: systemctl start succeeded"
    else
        ok "invalid configuration: systemctl start fails ($(head -n 1 "$work/start.txt"))"
    fi
}

# Type=notify with an invalid configuration: status 0 before READY=1 is a failed
# start for systemd; the journal says why, at priority err (the daemon's line)
# and from systemd.
check_invalid_config_reason() {
    ct 'journalctl -u corvane -o cat' > "$work/journal.txt"
    if ct 'journalctl -p err -u corvane -o cat' | grep -q '^Configuration file invalid... (9)$' &&
       ct 'journalctl -p err -u corvane -o cat' | grep -q '^Error in RptrID=\[0\]$'; then
        ok "invalid configuration: the reason at priority err"
    else
        bad "invalid configuration: no reason at priority err"
    fi
    echo "--- journal of an invalid configuration under Type=notify"
    ct 'journalctl -u corvane -o short-precise --no-pager --no-hostname -n 40' | grep -v '^-- ' |
        grep -E 'RptrID|invalid|Main process|Failed|Schedul|Start|Stopp|protocol' | tail -n 12 || true
    echo "---"
}

# A UDP port the daemon cannot bind (RptrPort, held by a stand-in process, as a
# second instance or a leftover one would): the daemon ends with status 1
# before READY=1, so systemctl start fails; the journal names the port and the
# reason at priority err; systemd starts it again 15 s later, and once the port
# is free that start runs.
check_taken_port() {
    cat > "$work/ci/hold-port.pl" << 'PERL'
use Socket;
socket(my $s, PF_INET, SOCK_DGRAM, 0) or die "socket: $!";
bind($s, pack_sockaddr_in($ARGV[0], INADDR_ANY)) or die "bind: $!";
sleep 600;
PERL
    ct 'install -m 640 -o root -g corvane /ci/corvane.cfg /etc/corvane/corvane.cfg
        systemctl reset-failed corvane.service 2> /dev/null || true
        setsid perl /ci/hold-port.pl 50000 > /ci/hold-port.log 2>&1 &
        echo $! > /ci/hold-port.pid'
    local since restarts ms line="Can not open UDP port 50000 (RptrPort): Address already in use"
    since=$(ct 'date +%s')
    restarts=$(prop NRestarts)
    if ct 'systemctl start corvane.service' > "$work/start.txt" 2>&1; then
        bad "RptrPort taken: systemctl start succeeded"
    else
        ok "RptrPort taken: systemctl start fails, no READY=1 ($(head -n 1 "$work/start.txt"))"
    fi
    if ct "journalctl -p err -u corvane --since=@$since -o cat" | grep -qxF "$line" &&
       [ "$(prop ExecMainStatus)" = 1 ]; then
        ok "RptrPort taken: exit status 1, at priority err in the journal: $line"
    else
        bad "RptrPort taken: status $(prop ExecMainStatus), or no err line naming the port"
    fi
    if ms=$(wait_for 20 "[ \$(systemctl show -p NRestarts --value corvane) -gt $restarts ] &&
                        [ \$(journalctl -p err -u corvane --since=@$since -o cat | grep -cxF '$line') -ge 2 ]"); then
        ok "RptrPort taken: started again by systemd (${ms} ms later) and refused again"
    else
        bad "RptrPort taken: not started again within 20 s"
    fi
    echo "--- journal of a taken RptrPort under Type=notify"
    ct "journalctl -u corvane --since=@$since -o short-precise --no-pager --no-hostname" | grep -v '^-- ' |
        grep -E 'Failed to bind|failed$|Can not open|Main process|Failed with|Schedul|Starting|Started' |
        sed -n '/Failed to bind/,$p' | head -n 10 || true
    echo "---"
    ct 'kill $(cat /ci/hold-port.pid)'
    if ms=$(wait_for 20 '[ "$(systemctl show -p ActiveState --value corvane)" = active ]'); then
        ok "RptrPort free again: the next start runs (${ms} ms later)"
    else
        bad "RptrPort free again: not running within 20 s ($(prop ActiveState))"
    fi
    ct 'systemctl stop corvane.service'
}

# ---- install: skipped while corvane.cfg is missing
if ct 'dpkg -i /ci/corvane.deb' > "$work/dpkg.log" 2>&1; then ok "dpkg -i"; else bad "dpkg -i"; cat "$work/dpkg.log"; fi
[ "$(prop UnitFileState)" = enabled ] && ok "unit enabled by the package" || bad "unit not enabled"
if [ "$(prop LoadState)" = loaded ] && [ "$(prop ConditionResult)" = no ] && [ "$(prop ActiveState)" = inactive ]; then
    ok "skipped while /etc/corvane/corvane.cfg is missing"
else
    bad "not skipped without corvane.cfg: $(prop ActiveState), condition $(prop ConditionResult)"
fi

# ---- the simulators in a namespace of their own, the daemon in the container's
ct 'source /src/tools/lib/netns.sh
    unshare --net sleep 600 > /dev/null 2>&1 &
    echo $! > /ci/holder.pid
    for _ in $(seq 50); do
        [ "$(readlink /proc/$!/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.02
    done
    netns_veth "" "$(cat /ci/holder.pid)"
    netns_config /ci/corvane.cfg DB0SYS
    echo StatusPort=8080 >> /ci/corvane.cfg
    peers=(nsenter --net=/proc/$(cat /ci/holder.pid)/ns/net --)
    setsid "${peers[@]}" corvane-sim master --config /ci/corvane.cfg --daemon 192.0.2.1 --time 600 > /ci/master.log 2>&1 &
    echo $! > /ci/master.pid
    setsid "${peers[@]}" corvane-sim repeater --config /ci/corvane.cfg --daemon 192.0.2.1 --time 600 > /ci/repeater.log 2>&1 &
    echo $! > /ci/repeater.pid
    sleep 0.5
    grep -q "repeater up at" /ci/repeater.log && grep -q "master up at" /ci/master.log' ||
    { bad "simulators in the container"; cat "$work/ci/"*.log; exit 1; }

# ---- with a configuration (640 root:corvane): runs as corvane, plain journal
ct 'install -m 640 -o root -g corvane /ci/corvane.cfg /etc/corvane/corvane.cfg && systemctl start corvane.service'
check_ready_on_return
if wait_for 10 '[ "$(systemctl show -p ActiveState --value corvane)" = active ] && journalctl -u corvane -o cat | grep -q "Start Voice to Motorola Pthread"' > /dev/null; then
    pid=$(active_pid)
    user=$(ct "stat -c %U /proc/$pid" || true)
    threads=$(ct "ls /proc/$pid/task | wc -l" || true)
    [ "$user" = corvane ] && ok "runs as corvane ($threads threads)" || bad "runs as '$user'"
else
    bad "did not start with a configuration"; ct 'systemctl status corvane --no-pager; journalctl -u corvane --no-pager | tail -20'
fi
if login_ms=$(wait_for 15 'grep -q "login or keep-alive" /ci/master.log'); then
    ok "logged in at the master simulator ($login_ms ms)"
else
    bad "no login at the master simulator"
fi
check_status_text
# The status server under the unit's hardening (no capability: the port is above 1024).
if ct 'exec 3<>/dev/tcp/127.0.0.1/8080 && printf "GET /status.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" >&3 && cat <&3' 2>/dev/null |
    grep -q '"callsign":"DB0SYS"'; then
    ok "the status server answers on 127.0.0.1:8080 under the unit's hardening"
else
    bad "no answer from the status server"; ct 'journalctl -u corvane -o cat | grep -i status' || true
fi
ct 'journalctl -u corvane -o cat' > "$work/journal.txt"
for line in "TIMER SET Please Wait, 8sek" "[ OK ] Initializing..." "Start Zovu           Modul  V0.01" \
            "Start Repeater RDAC  Modul  V1.01" "Start Local Repeater Modul  V1.34" "Start Voice to Motorola Pthread"; do
    grep -qxF "$line" "$work/journal.txt" || bad "journal: missing plain line: $line"
done
if grep -q "$(printf '[\033\r]')" "$work/journal.txt" || ct 'journalctl -u corvane --no-pager' | grep -q 'blob data'; then
    bad "journal: escapes, carriage returns or blob data"
else
    ok "journal: start-up lines as plain text, no blob data"
fi

# ---- kill -9: back within 20 s
pid=$(active_pid || echo 0)
if [ "$pid" -gt 0 ] 2>/dev/null; then ct "kill -9 $pid" || bad "kill -9 $pid"; else bad "no main process to kill"; fi
if ms=$(wait_for 20 "p=\$(systemctl show -p MainPID --value corvane); [ \"\$(systemctl show -p ActiveState --value corvane)\" = active ] && [ \"\$p\" != 0 ] && [ \"\$p\" != $pid ]"); then
    ok "after kill -9 running again within ${ms} ms (RestartSec=15)"
else
    bad "not running again within 20 s of kill -9"
fi

# ---- systemctl stop: within 2 s, stop line, de-registration heard
wait_for 10 'journalctl -u corvane -o cat | grep -c "Start Voice to Motorola Pthread" | grep -qx 2' > /dev/null || true
t0=$(date +%s%N)
ct 'systemctl stop corvane.service'
stop_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
[ "$stop_ms" -le 2000 ] && ok "systemctl stop took $stop_ms ms" || bad "systemctl stop took $stop_ms ms"
[ "$(prop ExecMainStatus)" = 0 ] && [ "$(prop Result)" = success ] && ok "stopped with status 0" ||
    bad "stop: status $(prop ExecMainStatus), result $(prop Result)"
ct 'journalctl -u corvane -o cat' > "$work/journal.txt"
if grep -q "Corvane stops on SIGTERM: de-registration sent to the repeater 192.0.2.2:50000\$" "$work/journal.txt"; then
    ok "journal: stop line"
else
    bad "journal: no stop line"
fi
if wait_for 2 'grep -q "de-registration 1: peer 2620099 leaves" /ci/repeater.log && grep -q " 15 9a0027fac3.* de-registration request, peer 2620099, trailer ok" /ci/repeater.log' > /dev/null; then
    ok "the repeater simulator heard the signed de-registration"
else
    bad "no de-registration at the repeater simulator"; grep -i 'de-reg\|9a00' "$work/ci/repeater.log" || true
fi
echo "--- journal of one start, one kill -9 and one stop"
ct 'journalctl -u corvane -o short-precise --no-pager --no-hostname' | grep -v '^-- ' |
    grep -E 'Start|Stopp|Main process|Schedul|Failed|Initializing|TIMER|Corvane|Sende Anmeldung|skipped|Consumed|exited|Date:' || true
echo "---"

# ---- the watchdog, the priorities and the flood (Type=notify checks)
check_watchdog_restart
check_wrong_key_priority
check_flood_during_call
ct 'systemctl stop corvane.service'

# ---- an invalid configuration: refused and started again every 15 s
# (ExecStartPre's --check refuses the file, so the start itself fails and the
# daemon proper never runs.) Eight required entries and StatusPort count.
check_invalid_config_start
if wait_for 5 'journalctl -u corvane -o cat | grep -q "^Configuration file invalid... (9)$"' > /dev/null &&
   wait_for 5 '[ "$(systemctl show -p ActiveState --value corvane)" != active ]' > /dev/null; then
    ok "invalid configuration: refused by --check before the start, the unit not active"
else
    bad "invalid configuration: not refused ($(prop ActiveState))"
fi
if ms=$(wait_for 20 '[ "$(systemctl show -p NRestarts --value corvane)" -ge 1 ] && [ "$(journalctl -u corvane -o cat | grep -c "^Configuration file invalid")" -ge 2 ]'); then
    ok "invalid configuration: started again (${ms} ms later)"
else
    bad "invalid configuration: not started again within 20 s"
fi
check_invalid_config_reason
ct 'systemctl stop corvane.service'

# ---- a port taken: status 1 before READY=1, the err line, started again
check_taken_port

# ---- MasterIP as a host name from the booted root's /etc/hosts, resolved under
# the unit's hardening (address families, system-call filter): the login goes
# to its address; then a file --check refuses fails ExecStartPre, in
# systemctl status and the journal.
ct 'grep -qs " corvane-master\.test$" /etc/hosts || echo "192.0.2.2 corvane-master.test" >> /etc/hosts
    sed "s/^MasterIP=.*/MasterIP=corvane-master.test/" /ci/corvane.cfg > /ci/corvane-name.cfg
    install -m 640 -o root -g corvane /ci/corvane-name.cfg /etc/corvane/corvane.cfg
    systemctl reset-failed corvane.service 2> /dev/null || true'
# (the flood check started the master simulator again, into master2.log)
logins_before=$(ct 'cat /ci/master*.log | grep -c "login or keep-alive"' || echo 0)
since=$(ct 'date +%s')
ct 'systemctl start corvane.service'
if wait_for 15 "journalctl -u corvane -o cat --since @$since | grep -qx 'Master corvane-master.test is 192.0.2.2'" > /dev/null &&
   login_ms=$(wait_for 20 "journalctl -u corvane -o cat --since @$since | grep -q 'Sende Anmeldung an DMR Master  IP:192.0.2.2\$' && [ \$(cat /ci/master*.log | grep -c 'login or keep-alive') -gt $logins_before ]"); then
    ok "MasterIP=corvane-master.test: resolved from /etc/hosts under the unit's hardening, logged in at 192.0.2.2 (${login_ms} ms)"
else
    bad "MasterIP as a host name: no lookup or no login under the unit"
    ct "journalctl -u corvane -o cat --since @$since --no-pager | tail -20"
fi
ct "sed -i 's/^MasterIP=.*/MasterIP=not_a.host/' /etc/corvane/corvane.cfg"
since=$(ct 'date +%s')
ct 'systemctl restart corvane.service' || true
if wait_for 10 "systemctl status corvane.service --no-pager -l | grep -q 'ExecStartPre=/usr/bin/corvane --check (code=exited, status=1/FAILURE)'" > /dev/null &&
   ct "journalctl -u corvane -o cat --since @$since | grep -qF 'MasterIP [not_a.host] is neither a dotted-decimal IPv4 address nor a host name'"; then
    ok "a failing --check in ExecStartPre shows in systemctl status and the journal"
else
    bad "a failing --check: not shown in systemctl status or the journal"
    ct 'systemctl status corvane.service --no-pager -l | head -20' || true
fi
ct 'systemctl status corvane.service --no-pager -l' | grep -E 'Active:|ExecStartPre|MasterIP|Can not read' | head -6 || true
ct 'systemctl stop corvane.service'

# ---- purge keeps the operator's corvane.cfg
if ct 'apt-get purge -y corvane' > "$work/purge.log" 2>&1; then ok "apt-get purge"; else bad "apt-get purge"; cat "$work/purge.log"; fi
ct '[ -f /etc/corvane/corvane.cfg ] && [ ! -e /etc/corvane/corvane.cfg.example ] && [ ! -e /lib/systemd/system/corvane.service ]' &&
    ok "purge: corvane.cfg kept, the package's files gone" || bad "purge: corvane.cfg gone or package files left"

echo "systemd: $(( $(date +%s) - started )) s in all"
exit $fail

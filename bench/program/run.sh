#!/usr/bin/env bash
# The running program on a private Xvfb + openbox with ordinary windows open:
# CPU share over a steady period with detection running, peak RSS, and the delay
# from a "deck.pdf" window going full screen to the clock window being mapped,
# next to a minimal Qt window measured over the same period.
#
#   bench/program/run.sh [--seconds 60] [--repeats 5] [--windows 40]
#                        [--clock hidden|shown|show] [--tray]
#                        [--bench-dir DIR] [--out FILE] [--keep] [BIN_DIR]
#
# BIN_DIR holds Tarnvel and its libraries (default build/bin); the helpers
# bench_program_driver and bench_minimal_qt are taken from BIN_DIR/../bench
# unless --bench-dir says otherwise. --clock: hidden while no document is open
# (default), shown (the default settings: the idle clock stays up) or show (the
# steady period runs during a slide show, the clock ticking); --tray starts a
# tray host (trayer) first. --out also writes the table to FILE; --keep leaves
# the temporary folder (data folder, program output) in place.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${BENCH_PROGRAM_INNER:-}" ]; then
  exec "$root/scripts/with-xvfb" --wm -- env BENCH_PROGRAM_INNER=1 "$0" "$@"
fi

seconds=60
repeats=5
windows=40
bin=""
benchdir=""
out=""
keep=0
clockmode=hidden
tray=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --repeats) repeats="$2"; shift 2 ;;
    --windows) windows="$2"; shift 2 ;;
    --bench-dir) benchdir="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --clock) clockmode="$2"; shift 2 ;;
    --tray) tray=1; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) bin="$1"; shift ;;
  esac
done
bin=$(cd "${bin:-$root/build/bin}" && pwd) || { echo "run.sh: no program folder" >&2; exit 2; }
benchdir=$(cd "${benchdir:-$bin/../bench}" && pwd) || { echo "run.sh: no bench folder" >&2; exit 2; }
for f in "$bin/Tarnvel" "$benchdir/bench_program_driver" "$benchdir/bench_minimal_qt"; do
  [ -x "$f" ] || { echo "run.sh: missing $f (build it first)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tarnvel-bench.XXXXXX)
tpid=""; qpid=""; trpid=""
cleanup() {
  for p in $tpid $qpid $trpid; do kill -TERM "$p" 2>/dev/null; done
  for p in $tpid $qpid $trpid; do
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
  done
  if [ -n "${DRV_PID:-}" ]; then
    [ -n "${DRV[1]:-}" ] && echo quit >&"${DRV[1]}" 2>/dev/null
    wait "$DRV_PID" 2>/dev/null
  fi
  if [ "$keep" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "run.sh: $*" >&2; echo "program output: $work/tarnvel.out" >&2; keep=1; exit 1; }

hz=$(getconf CLK_TCK)
now() { date +%s.%N; }
# utime + stime of a process (the fields after the command name, which may hold blanks)
ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
status() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
mb() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }

# A fresh data folder: the clock hides while no document is open, so it is mapped
# again only when a show starts; a port of its own keeps other runs' servers apart;
# the first-run guide, which a presenter closes once, stays shut (its page script
# would repaint twice a second through the whole period).
data="$work/config/Tarnvel"
mkdir -p "$data"
port=$((20000 + RANDOM % 20000))
hide=true; [ "$clockmode" = shown ] && hide=false
printf '{\n  "HideWndWhenNoDocOpen": %s,\n  "ShowIntroWnd": false,\n  "NetPort": %d\n}\n' "$hide" "$port" >"$data/tqsettings.json"
runlog="$data/runlog/runinfo$(date +%Y%m).txt"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
# The X server that scripts/with-xvfb started for this run (a child of its shell):
# its share shows what the window queries cost on the server's side.
xpid=$(ps -o pid=,comm= --ppid "$PPID" | awk '$2 == "Xvfb" {print $1; exit}')

coproc DRV { "$benchdir/bench_program_driver"; }
drv() {
  echo "$*" >&"${DRV[1]}"
  if ! read -r -t 180 reply <&"${DRV[0]}"; then reply="error no answer"; fi
}
read -r -t 30 reply <&"${DRV[0]}" || fail "the window driver did not start"
drv open "$windows"
[ "${reply%% *}" = ok ] || fail "opening $windows windows: $reply"

if [ "$tray" = 1 ]; then
  command -v trayer >/dev/null || fail "--tray needs trayer (scripts/install-deps)"
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >"$work/trayer.out" 2>&1 &
  trpid=$!
  for _ in $(seq 1 100); do
    xwininfo -root -tree 2>/dev/null | grep -qi '"panel"\|trayer' && break
    sleep 0.1
  done
fi

XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$bin/Tarnvel" >"$work/tarnvel.out" 2>&1 &
tpid=$!
QT_QPA_PLATFORM=xcb "$benchdir/bench_minimal_qt" >"$work/minimal.out" 2>&1 &
qpid=$!

# Up once "Program started" is in the timing log; then the clock is shown and,
# with no document open, hidden again after 5 s.
for _ in $(seq 1 600); do
  grep -qs "Program started" "$runlog" && break
  kill -0 "$tpid" 2>/dev/null || fail "Tarnvel ended during start-up"
  sleep 0.1
done
grep -qs "Program started" "$runlog" || fail "no \"Program started\" in the timing log"
seen=0
for _ in $(seq 1 200); do
  drv clock
  [ "$reply" = "ok 1" ] && { seen=1; break; }
  sleep 0.1
done
[ "$seen" = 1 ] || echo "note: the clock was not seen at start-up" >&2
if [ "$clockmode" = shown ]; then
  sleep 7  # past the moment it would have hidden
else
  drv waithidden 30000
  [ "${reply%% *}" = ok ] || fail "the clock did not hide with no document open: $reply"
  sleep 2
fi
if [ "$clockmode" = show ]; then
  drv fsdelay deck.pdf 30000 0
  [ "${reply%% *}" = ok ] || fail "starting the show: $reply"
  sleep 2
fi

# The steady period: detection running over the open windows, the clock hidden.
t0=$(now); tt0=$(ticks "$tpid"); qt0=$(ticks "$qpid"); xt0=$( [ -n "$xpid" ] && ticks "$xpid")
sleep "$seconds"
t1=$(now); tt1=$(ticks "$tpid") || fail "Tarnvel ended during the steady period"; qt1=$(ticks "$qpid")
xt1=$( [ -n "$xpid" ] && ticks "$xpid")
if [ "$clockmode" = show ]; then
  drv end
  [ "$reply" = ok ] || fail "ending the show: $reply"
fi
cpu() { awk -v a="$1" -v b="$2" -v s="$t0" -v e="$t1" -v hz="$hz" 'BEGIN {printf "%.2f", (b - a) / hz / (e - s) * 100}'; }
tcpu=$(cpu "$tt0" "$tt1"); qcpu=$(cpu "$qt0" "$qt1")
xcpu="?"; [ -n "$xt0" ] && [ -n "$xt1" ] && xcpu=$(cpu "$xt0" "$xt1")
trss_steady=$(status "$tpid" VmRSS)

# Full screen to clock: each round maps "deck.pdf" full screen once the clock is
# hidden (after a random pause of up to 500 ms, so that the rounds sample every
# phase of the 200 ms detection period), lets the show run 1.5 s, leaves full
# screen and closes the window; the clock hides again 5 s later.
delays=(); wmtimes=()
[ "$clockmode" = shown ] && repeats=0  # the clock never hides: no round can start
for i in $(seq 1 "$repeats"); do
  drv fsdelay deck.pdf 30000 500
  [ "${reply%% *}" = ok ] || fail "full-screen round $i: $reply"
  read -r _ d w <<<"$reply"
  delays+=("$d"); wmtimes+=("$w")
  sleep 1.5
  drv end
  [ "$reply" = ok ] || fail "ending round $i: $reply"
done
[ "$clockmode" = shown ] || drv waithidden 30000
sleep 1
kill -0 "$tpid" 2>/dev/null || fail "Tarnvel ended during the full-screen rounds"
thwm=$(status "$tpid" VmHWM); qhwm=$(status "$qpid" VmHWM); qrss=$(status "$qpid" VmRSS)
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

# median, min and max of the arguments
summary() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.0f %.0f %.0f", m, v[1], v[NR]}'; }
read -r dmed dmin dmax <<<"$(summary "${delays[@]}")"
read -r wmed _ wmax <<<"$(summary "${wmtimes[@]}")"
starts=$(grep -c "Start Show: deck" "$runlog")
ends=$(grep -c "End Show: deck" "$runlog")
errors=$(grep -cE '\[(Error|Fatal)\]' "$data/logs/log.txt" 2>/dev/null)
[ "$starts" -ge "$repeats" ] || fail "only $starts of $repeats shows in the timing log"

table=$(
  printf 'Tarnvel on Xvfb 1920x1080 + openbox, %d ordinary windows, %s s steady period (clock %s, tray host %s), %d cores\n' \
    "$windows" "$seconds" "$clockmode" "$([ "$tray" = 1 ] && echo yes || echo no)" "$(nproc)"
  printf 'load average: %s at the start, %s at the end\n\n' "$load_start" "$load_end"
  printf '| program           | CPU %% of one core | RSS after the period MB | peak RSS MB |\n'
  printf '|-------------------|------------------:|------------------------:|------------:|\n'
  printf '| Tarnvel           | %17s | %23s | %11s |\n' "$tcpu" "$(mb "$trss_steady")" "$(mb "$thwm")"
  printf '| minimal Qt window | %17s | %23s | %11s |\n' "$qcpu" "$(mb "$qrss")" "$(mb "$qhwm")"
  printf '| Xvfb (X server)   | %17s | %23s | %11s |\n' "$xcpu" "-" "-"
  printf '\nfull screen -> clock mapped, %d rounds: median %s ms, min %s ms, max %s ms (%s)\n' \
    "$repeats" "$dmed" "$dmin" "$dmax" "$(printf '%s ' "${delays[@]}" | sed 's/ $//')"
  printf '  of which the window manager mapping the full-screen window: median %s ms, max %s ms\n' "$wmed" "$wmax"
  printf 'timing log: %d "Start Show: deck" and %d "End Show: deck" records; %s error lines in logs/log.txt\n' \
    "$starts" "$ends" "${errors:-0}"
)
echo "$table"
echo
grep -E "Start Show|End Show" "$runlog" | head -4
[ -n "$out" ] && echo "$table" >"$out"
exit 0

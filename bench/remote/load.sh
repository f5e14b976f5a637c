#!/usr/bin/env bash
# The remote server under load and hostile input: the built program on a private Xvfb +
# openbox with the soft descriptor limit of a desktop session (1,024), a counting show,
# and a peer in a network namespace of its own (veth; needs root and iproute2) running
# the phases of bench/remote/load_peer.py one after another. Prints one table row per
# phase: what the peer saw, the program's peak RSS and peak open descriptors during the
# phase, its RSS, open descriptors and connections in CLOSE-WAIT 10 s after it; then the
# clock's changes, the round trip of a paired client, the show's records in the timing
# log and the lines the program wrote to its standard error.
#
#   bench/remote/load.sh [--quick] [--bursts] [--guard] [--out FILE] [BIN_DIR]
#
# --quick runs every phase smaller (a minute in all); --bursts adds the command bursts
# (2 x CPU count of AdCDS_0_n_, SH and AllslidesClosed in one write, under taskset on 2
# CPUs and on all); --guard runs only the connection guard's attacks and the clients that
# leave their commands behind (after the show has started), at full size also with --quick.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${BENCH_LOAD_INNER:-}" ]; then
  exec "$root/scripts/with-xvfb" --wm -- env BENCH_LOAD_INNER=1 "$0" "$@"
fi

quick=0; bursts=0; guard=0; out=""; bin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --bursts) bursts=1; shift ;;
    --guard) guard=1; shift ;;
    --out) out="$2"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) bin="$1"; shift ;;
  esac
done
bin=$(cd "${bin:-$root/build/bin}" && pwd) || { echo "load.sh: no program folder" >&2; exit 2; }
benchdir=$(cd "$bin/../bench" && pwd) || { echo "load.sh: no bench folder" >&2; exit 2; }
for f in "$bin/Tarnvel" "$benchdir/bench_program_driver"; do
  [ -x "$f" ] || { echo "load.sh: missing $f (build it first)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tarnvel-load.XXXXXX)
ns="tvload$$"; hostif="tvl$$"
tpid=""; spid=""; cpid=""
cleanup() {
  for p in $spid $cpid; do kill "$p" 2>/dev/null; done
  [ -n "$tpid" ] && kill -TERM "$tpid" 2>/dev/null
  for _ in $(seq 1 50); do [ -n "$tpid" ] && kill -0 "$tpid" 2>/dev/null || break; sleep 0.1; done
  [ -n "$tpid" ] && kill -KILL "$tpid" 2>/dev/null
  if [ -n "${DRV_PID:-}" ]; then
    echo quit >&"${DRV[1]}" 2>/dev/null
    wait "$DRV_PID" 2>/dev/null
  fi
  ip link del "$hostif" 2>/dev/null
  ip netns del "$ns" 2>/dev/null
  echo "kept: $work" >&2
}
trap cleanup EXIT
fail() { echo "load.sh: $*" >&2; exit 1; }

# ---- the peer's network namespace: the host at .1, the peer at .2 - .15 ----
# The earlier phases come from .2 - .11; the guard's attackers from .2 - .14 (13
# addresses) and the phone from .15. IPv6: the host at ::1 of one /64, the peer at
# ::2 - ::29 (hex) of the same /64.
net="10.$((100 + RANDOM % 100)).$((RANDOM % 250)).0"; net="${net%.0}"
net6="fd54:$(printf '%x' $((RANDOM % 65536))):$(printf '%x' $((RANDOM % 65536)))::"
ip netns add "$ns" || fail "cannot create a network namespace (needs root)"
ip link add "$hostif" type veth peer name tvpeer netns "$ns" || fail "no veth pair"
ip addr add "$net.1/24" dev "$hostif" && ip -6 addr add "${net6}1/64" dev "$hostif" nodad && ip link set "$hostif" up
sources=""; attackers=""; sources6=""
for i in $(seq 2 15); do
  ip -n "$ns" addr add "$net.$i/24" dev tvpeer
  [ "$i" -le 11 ] && sources="${sources:+$sources,}$net.$i"
  [ "$i" -le 14 ] && attackers="${attackers:+$attackers,}$net.$i"
done
phone="$net.15"
for i in $(seq 2 41); do
  ip -n "$ns" -6 addr add "${net6}$(printf '%x' "$i")/64" dev tvpeer nodad
  sources6="${sources6:+$sources6,}${net6}$(printf '%x' "$i")"
done
ip -n "$ns" link set tvpeer up
ip -n "$ns" link set lo up
peer() { ip netns exec "$ns" /usr/bin/python3 "$here/load_peer.py" "$net.1" "$port" "$key" "$@"; }

# ---- the program: a fresh data folder, a port of its own ----
data="$work/config/Tarnvel"
mkdir -p "$data"
port=$((20000 + RANDOM % 20000))
# The clock hides while no document is open, so the show's start maps it again.
printf '{\n  "HideWndWhenNoDocOpen": true,\n  "ShowIntroWnd": false,\n  "NetPort": %d\n}\n' "$port" >"$data/tqsettings.json"
runlog="$data/runlog/runinfo$(date +%Y%m).txt"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

coproc DRV { "$benchdir/bench_program_driver"; }
drv() {
  echo "$*" >&"${DRV[1]}"
  if ! read -r -t 180 reply <&"${DRV[0]}"; then reply="error no answer"; fi
}
read -r -t 30 reply <&"${DRV[0]}" || fail "the window driver did not start"

(ulimit -Sn 1024; exec env XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$bin/Tarnvel") >"$work/tarnvel.out" 2>&1 &
tpid=$!
for _ in $(seq 1 600); do
  grep -qs "Program started" "$runlog" && [ -s "$data/pairing.key" ] && break
  kill -0 "$tpid" 2>/dev/null || fail "Tarnvel ended during start-up"
  sleep 0.1
done
key=$(cat "$data/pairing.key") || fail "no pairing key"
for _ in $(seq 1 300); do
  ip netns exec "$ns" bash -c "exec 3<>/dev/tcp/$net.1/$port" 2>/dev/null && break
  sleep 0.1
done
drv waithidden 30000
[ "${reply%% *}" = ok ] || fail "the clock did not hide with no document open: $reply"
sleep 2

status() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
mb() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }
alive() { kill -0 "$tpid" 2>/dev/null; }

# RSS and open descriptors every 100 ms into a file, so each phase's peaks are read from it.
( while kill -0 "$tpid" 2>/dev/null; do echo "$(date +%s.%N) $(status "$tpid" VmRSS) $(fds "$tpid")"; sleep 0.1; done ) >"$work/rss" &
spid=$!
idle_rss=$(status "$tpid" VmRSS); idle_fds=$(fds "$tpid")
peak_since() { awk -v t="$1" -v c="$2" '$1 >= t && $c > m {m = $c} END {print m + 0}' "$work/rss"; }
closewait() { ss -Htan state close-wait "( sport = :$port )" | wc -l; }

rows=()
phase_from() {   # phase_from SOURCES LABEL PEER-ARGS...
  local from="$1" label="$2"; shift 2
  local t0; t0=$(date +%s.%N)
  local result; result=$(peer "$@" --sources "$from" 2>&1 | tail -1)
  alive || fail "Tarnvel ended during $label: $result"
  local peak; peak=$(peak_since "$t0" 2)
  local peakfds; peakfds=$(peak_since "$t0" 3)
  sleep 10
  rows+=("| $label | $(mb "$peak") | $peakfds | $(mb "$(status "$tpid" VmRSS)") | $(fds "$tpid") | $(closewait) | \`$result\` |")
}
phase() { phase_from "$sources" "$@"; }

# The idle clients stay for t_idle seconds: longer than the commands take under load.
if [ "$quick" = 1 ]; then n_half=300; t_half=15; n_cyc=100; n_cmd=1000; n_idle=50; t_idle=60; t_flood=5
else n_half=1200; t_half=60; n_cyc=1000; n_cmd=10000; n_idle=200; t_idle=240; t_flood=20; fi

[ "$guard" = 1 ] || phase "$n_half half-open connections held ${t_half} s" halfopen "$n_half" "$t_half"

# The show starts: a full-screen "deck.pdf" that the program times.
drv fsdelay deck.pdf 30000 0
[ "${reply%% *}" = ok ] || fail "the show did not start: $reply"
clockwin=""
for _ in $(seq 1 50); do
  clockwin=$(xdotool search --onlyvisible --name '^Tarnvel$' 2>/dev/null | head -1)
  [ -n "$clockwin" ] && break
  sleep 0.1
done
# The clock's image once a second for the rest of the run: a second without a change is a stall.
( while kill -0 "$tpid" 2>/dev/null; do xwd -silent -id "$clockwin" 2>/dev/null | md5sum | cut -c1-8; sleep 1; done ) >"$work/clock" &
cpid=$!

# The connection guard's attacks: 13 addresses against a phone from a 14th.
phase_from "$attackers" "398 silent connections after an Upgrade GET, 45 s, phone every 3 s" \
  upgradesilent 398 45 --phone "$phone"
phase_from "$attackers" "400 x Upgrade GET + 400 KiB POST + close, then 5 phone tries" upgradebody 400 --phone "$phone"
phase_from "$attackers" "128 x Upgrade GET + 400 pipelined GETs unread" pipelinedupgrade 128
phase_from "$attackers" "416 keep-alive connections (a GET every 20 s), 60 s, phone every 3 s" \
  keepalive 416 20 60 --phone "$phone"
phase_from "$attackers" "40 connections from 40 addresses of one IPv6 /64" v6 40 --v6 "${net6}1" --v6-sources "$sources6"

# Heads read one way: handshakes with bare-LF line ends that would pin places, heads
# ending in LF CRLF that the HTTP parser would answer while the guard waits for their end,
# and folded heads the parser answers as plain GETs.
guard_head_phases() {
  phase_from "$attackers" "442 bare-LF handshakes (34 per address) reopened as closed, 45 s, phone every 3 s" \
    barelfpins 442 45 --phone "$phone"
  phase_from "$net.2,$net.3" "64 connections from 2 addresses pipelining LF CRLF GETs, 20 s, phone every 3 s, another client's commands" \
    lfcrlfflood 64 20 --phone "$phone"
  phase_from "$attackers" "416 connections pipelining LF CRLF GETs, 30 s, phone every 3 s, another client's commands" \
    lfcrlfflood 416 30 --phone "$phone"
  # Folded heads: the HTTP parser answers them as plain GETs, a line-by-line reader takes
  # them for handshakes; the guard refuses them.
  phase_from "$attackers" "442 folded handshakes asking /version.txt every 0.4 s (34 per address) reopened as closed, 45 s, phone every 3 s" \
    foldpins 442 45 --phone "$phone"
  phase_from "$net.2,$net.3" "64 folded handshakes asking the 20 KB picker every 50 ms from 2 addresses, 4 KiB receive buffer, never read, 20 s, phone every 3 s, another client's commands" \
    foldflood 64 20 --phone "$phone"
}
guard_head_phases

# Commands that outlive their client: a paired client that connects, writes 512 commands
# and leaves, N times one after another, while the phone's address sends a command every
# 0.25 s and times its reply, 10 s beyond the last one.
reconnecting_queues() {
  phase_from "$attackers" "$1 x (paired connect, 512 commands, leave), another client's command every 0.25 s" \
    reconnectqueues "$1" 512 10 --phone "$phone"
}
reconnecting_queues 2000

if [ "$guard" = 0 ]; then
phase "1 GiB body (Content-Length)" body
phase "chunked body" chunked
phase "256 MiB header line" header
phase "50,000 pipelined GETs unread" pipelined
phase "${t_flood} s ping flood unread" pingflood "$t_flood"
phase "$n_cyc connect/disconnect cycles" cycles "$n_cyc"
# Commands from one paired client while idle paired clients are connected.
peer idle "$n_idle" "$t_idle" --sources "$sources" >"$work/idle.json" 2>&1 &
idlepid=$!
sleep 5
phase "$n_cmd commands, $n_idle idle paired clients" commands "$n_cmd"
wait "$idlepid"
rows+=("| $n_idle idle paired clients (after the commands) | - | - | - | - | - | \`$(tail -1 "$work/idle.json")\` |")
if [ "$bursts" = 1 ]; then
  n=$((2 * $(nproc)))
  phase "burst of $n x AdCDS_0_n_, SH, AllslidesClosed (all CPUs)" burst "$n" "AdCDS_0_600_,SH,AllslidesClosed"
  taskset -a -p -c 0,1 "$tpid" >/dev/null
  phase "burst of 4 x the same on 2 CPUs" burst 4 "AdCDS_0_600_,SH,AllslidesClosed"
  taskset -a -p -c "0-$(($(nproc) - 1))" "$tpid" >/dev/null
fi
fi

drv end
sleep 3
kill "$cpid" 2>/dev/null; cpid=""
alive || fail "Tarnvel ended at the end of the show"
samples=$(wc -l <"$work/clock")
stalls=$(uniq -c "$work/clock" | awk '$1 > 1 {s += $1 - 1} END {print s + 0}')
starts=$(grep -c "Start Show: deck" "$runlog")
ends=$(grep -c "End Show: deck" "$runlog")
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

table=$(
  printf 'Tarnvel on Xvfb + openbox, soft descriptor limit 1,024 at start, peer in a network namespace, %d cores\n' "$(nproc)"
  printf 'load average: %s at the start, %s at the end\n' "$load_start" "$load_end"
  printf 'idle program: RSS %s MB, %s descriptors\n\n' "$(mb "$idle_rss")" "$idle_fds"
  printf '| phase | peak RSS MB | peak descriptors | RSS 10 s after MB | descriptors 10 s after | CLOSE-WAIT 10 s after | peer |\n'
  printf '|---|---:|---:|---:|---:|---:|---|\n'
  printf '%s\n' "${rows[@]}"
  printf '\nclock image sampled %s times once a second during the show; seconds without a change: %s\n' "$samples" "$stalls"
  printf 'timing log: %s "Start Show: deck" and %s "End Show: deck" records\n' "$starts" "$ends"
  printf 'standard error of the program: %s lines\n' "$(wc -l <"$work/tarnvel.out")"
)
echo "$table"
[ -n "$out" ] && echo "$table" >"$out"
exit 0

#!/usr/bin/env bash
# Peak RSS of the running program by the clock size its settings file asks for, on a
# private Xvfb + openbox (1920x1080): after the start (idle) and after five seconds of an
# evince show (show), for the default clock, 40000 x 40000 and 2147483647 x 2147483647.
#
#   bench/program/clock-size.sh [BIN_DIR]     (BIN_DIR holds Tarnvel; default build/bin)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${BENCH_CLOCK_INNER:-}" ]; then
  exec "$root/scripts/with-xvfb" --wm -- env BENCH_CLOCK_INNER=1 "$0" "$@"
fi
bin=$(cd "${1:-$root/build/bin}" && pwd) || { echo "clock-size.sh: no program folder" >&2; exit 2; }
[ -x "$bin/Tarnvel" ] || { echo "clock-size.sh: missing $bin/Tarnvel" >&2; exit 2; }

work=$(mktemp -d /tmp/tarnvel-clock-size.XXXXXX)
tpid=""; epid=""
cleanup() {
  [ -n "$epid" ] && kill "$epid" 2>/dev/null
  [ -n "$tpid" ] && kill -TERM "$tpid" 2>/dev/null && wait "$tpid" 2>/dev/null
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

# A one-page PDF with a correct cross-reference table.
python3 - "$work/deck.pdf" <<'EOF'
import sys
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 800 600] >>"]
out = b"%PDF-1.4\n"
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
EOF

hwm() { awk '$1 == "VmHWM:" {print $2}' "/proc/$1/status"; }
waitfor() {  # waitfor SECONDS COMMAND...: true once the command succeeds
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $end ] && return 1; sleep 0.1; done
}

printf '| clock asked for        | idle MiB | show MiB |\n|:-----------------------|---------:|---------:|\n'
for size in default 40000x40000 2147483647x2147483647; do
  data="$work/$size/Tarnvel"
  mkdir -p "$data"
  rect=""
  if [ "$size" != default ]; then
    rect=$(printf ', "WndRect": {"X": 0, "Y": 0, "Width": %s, "Height": %s}' "${size%x*}" "${size#*x}")
  fi
  printf '{ "NetPort": %d%s }\n' $((20000 + RANDOM % 20000)) "$rect" >"$data/tqsettings.json"
  XDG_CONFIG_HOME="$work/$size" QT_QPA_PLATFORM=xcb "$bin/Tarnvel" >"$work/$size.out" 2>&1 &
  tpid=$!
  waitfor 20 grep -qrs "Program started" "$data/runlog" || { echo "no start ($size)" >&2; exit 1; }
  sleep 2
  idle=$(hwm "$tpid")
  evince --presentation "$work/deck.pdf" >/dev/null 2>&1 &
  epid=$!
  waitfor 30 grep -qrs "Start Show: deck.pdf" "$data/runlog" || { echo "no show ($size)" >&2; exit 1; }
  sleep 5
  show=$(hwm "$tpid")
  kill "$epid"; wait "$epid" 2>/dev/null; epid=""
  kill -TERM "$tpid"; wait "$tpid"; tpid=""
  awk -v s="$size" -v i="$idle" -v h="$show" 'BEGIN {printf "| %-22s | %8.1f | %8.1f |\n", s, i / 1024, h / 1024}'
done

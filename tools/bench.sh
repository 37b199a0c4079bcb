#!/usr/bin/env bash
# The side-by-side comparisons: the real program against nginx, wrk and a
# plain durable writer, all on loopback, in one run, ending in a table of
# ratios with the medians behind them. Every load is bounded in time, and
# only the processes started here are ended, by their ids.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${BENCH_RUNS:-9}
# BENCH_SMOKE=1 runs every row once and briefly, with no figure judged, so
# that make check sees the benchmarks still run.
smoke=${BENCH_SMOKE:-}
load=5
starts=5
form_runs=3
if [ -n "$smoke" ]; then runs=1; load=1; starts=1; form_runs=1; fi

# nginx, wrk and curl come from Debian, through tools/setup.sh.
for tool in nginx wrk curl; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing; run tools/setup.sh" >&2; exit 1; }
done

cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target tarvelo_program micro_bench durable_floor index_floor -j "$(nproc)" >/dev/null
program=$root/build/linux-release/archiver/tarvelo-arquivador
# The Windows program is measured as it ships: the stripped release build
# (in a smoke, the one make check has just made).
if [ -z "${BENCH_ROWS:-}" ] && { [ -z "$smoke" ] || [ ! -f dist/TarveloArquivador.exe ]; }; then tools/release.sh >/dev/null; fi

work=$(mktemp -d /tmp/tarvelo-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The request bodies: a 20 MiB PDF in Base64, as the panel sends it.
python3 - "$work" <<'PY'
import base64, os, sys
work = sys.argv[1]
pdf = b"%PDF-" + os.urandom(20 * 1024 * 1024 - 5)
quote = b'{"type":"tarvelo-estimate","quote":{"number":"1042"}}'
with open(os.path.join(work, "archive.json"), "wb") as f:
    f.write(b'{"number":"1042","pdf":"' + base64.b64encode(pdf) + b'","quote":' + quote + b'}')
PY
body=$work/archive.json
body_bytes=$(stat -c %s "$body")
pdf_bytes=$((20 * 1024 * 1024))

# nginx: one worker, keeping nothing on disk, answering the refusal's bytes.
mkdir -p "$work/nginx"
refusal='{"error":"Host não permitido."}'
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:18080;
    client_max_body_size 64m;
    client_body_buffer_size 64m;
    location = /archive { return 200 '{"path":"x"}\n'; }
    location / { default_type "application/json; charset=utf-8"; return 403 '$refusal\n'; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)

start_program() {
  local home=$1
  mkdir -p "$home"
  HOME=$home XDG_DATA_HOME= XDG_CONFIG_HOME= "$program" --serve &
  server_pid=$!
  pids+=("$server_pid")
  # Until it serves, or the hang guard of 120 s that only a hang reaches.
  local deadline=$((SECONDS + 120))
  while [ $SECONDS -lt $deadline ]; do
    [ -f "$home/.local/share/Tarvelo/Arquivador/config.json" ] &&
      curl -s -o /dev/null -m 1 http://127.0.0.1:47831/ && break
    sleep 0.05
  done
  token=$(sed -n 's/.*"token": "\(.*\)",/\1/p' "$home/.local/share/Tarvelo/Arquivador/config.json")
}
stop_program() {
  curl -s -o /dev/null -m 3 -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -H 'Origin: http://127.0.0.1:47831' -d '{}' http://127.0.0.1:47831/stop || true
  wait "$server_pid" 2>/dev/null || true
}
archive_ms() {  # one POST of the body (or of the file $2) to $1, in milliseconds
  curl -s -o /dev/null -m 30 -w '%{time_total}\n' -X POST -H 'Expect:' -H 'Content-Type: application/json' \
    -H "Authorization: Bearer ${token:-x}" -H 'Origin: https://painel.tarvelo.com.br' --data-binary "@${2:-$body}" "$1" |
    awk '{printf "%.3f\n", $1 * 1000}'
}

# The floor: the body received by nginx, plus the three files written durably.
deadline=$((SECONDS + 120))
while [ $SECONDS -lt $deadline ]; do curl -s -o /dev/null -m 1 http://127.0.0.1:18080/ && break; sleep 0.05; done
archive_ms http://127.0.0.1:18080/archive >/dev/null
nginx_ms=$(for _ in $(seq 1 "$runs"); do archive_ms http://127.0.0.1:18080/archive; done | median)
mkdir -p "$work/floor"
write_ms=$(build/linux-release/bench/durable_floor "$work/floor" "$pdf_bytes" "$runs")
floor_ms=$(awk -v a="$nginx_ms" -v b="$write_ms" 'BEGIN {printf "%.3f", a + b}')

# Archives back to back for $load seconds and a second, in the background
# ($loader), as the load under which preflights are timed.
archive_load() {
  ( end=$((SECONDS + load + 1)); while [ $SECONDS -lt $end ]; do archive_ms http://127.0.0.1:47831/archive >/dev/null; done ) &
  loader=$!
  pids+=("$loader")
}

# The peak memory above idle of a program of its own that archives the
# body in file $1 three times, and the body's size, both in MB.
shape_ratio() {
  start_program "$mwork/shape-$(basename "$1" .json)"
  local idle peak
  idle=$(awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status")
  for _ in 1 2 3; do archive_ms http://127.0.0.1:47831/archive "$1" >/dev/null; done
  peak=$(awk '/^VmHWM/ {print $2}' "/proc/$server_pid/status")
  stop_program
  awk -v p="$peak" -v i="$idle" -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.3f %.3f\n", (p - i) * 1024 / 1e6, b / 1e6}'
}

# The rows for one program, each a function of its own; they share the
# program's work folder ($mwork) and leave their figures in variables that
# the table prints. With BENCH_BASELINE naming another build of the
# program, that build is measured too, right after, against the same floor
# and nginx, for a comparison in one run.
measure_first() {
# P2: the archive as the first request after a start.
first=()
for i in $(seq 1 "$starts"); do
  start_program "$mwork/first-$i"
  first+=("$(archive_ms http://127.0.0.1:47831/archive)")
  stop_program
done
first_ms=$(printf '%s\n' "${first[@]}" | median)
}


measure_start() {
# P6: from start to the first /status answer, and the idle footprint.
start_ms=$(for i in $(seq 1 "$starts"); do
  python3 - "$program" "$mwork/start-$i" <<'PY'
import os, socket, subprocess, sys, time
program, home = sys.argv[1], sys.argv[2]
os.makedirs(home)
env = dict(os.environ, HOME=home)
env.pop("XDG_DATA_HOME", None); env.pop("XDG_CONFIG_HOME", None)
# A first start makes config.json; the figure is for a later start.
subprocess.run([program, "--stop"], env=env, stderr=subprocess.DEVNULL, timeout=10)
began = time.monotonic()
child = subprocess.Popen([program, "--serve"], env=env)
request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:47831\r\nConnection: close\r\n\r\n"
while time.monotonic() - began < 5:
    try:
        with socket.create_connection(("127.0.0.1", 47831), timeout=1) as s:
            s.sendall(request)
            if s.recv(12).startswith(b"HTTP/1.1 200"):
                break
    except OSError:
        time.sleep(0.0005)
print("%.3f" % ((time.monotonic() - began) * 1000))
child.kill(); child.wait()
PY
done | median)
exe_bytes=$(stat -c %s dist/TarveloArquivador.exe)
}


measure_warm() {
# P1 and P3: repeated archives after a warm-up, and the peak memory above
# idle over all of them: ten in a row, as a busy afternoon sends them, so
# that memory one archive leaves for the next shows in the peak.
start_program "$mwork/home"
idle_kb=$(awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status")
archive_ms http://127.0.0.1:47831/archive >/dev/null
if [ -z "$smoke" ] && [ "$runs" -lt 9 ]; then warm_runs=9; else warm_runs=$runs; fi
warm_ms=$(for _ in $(seq 1 "$warm_runs"); do archive_ms http://127.0.0.1:47831/archive; done | median)
warm_count=$((warm_runs + 1))
peak_kb=$(awk '/^VmHWM/ {print $2}' "/proc/$server_pid/status")
stop_program
}


measure_quote_shapes() {
# P3 for the editable copy: an 8 MiB quote of 60,000 line items, and one of
# 8 MiB of small arrays, each with a 200 KB PDF; and a 16 MiB PDF whose copy
# holds a lone surrogate escape, as a browser writes a note cut inside an
# emoji. Each is archived three times by a program of its own, and the peak
# above idle is held to the body's size.
python3 - "$mwork" <<'PY'
import base64, json, os, sys
work = sys.argv[1]
limit = 8 * 1024 * 1024
pdf = base64.b64encode(b"%PDF-" + os.urandom(200 * 1024 - 5)).decode()
def write(name, quote):
    text = json.dumps(quote, separators=(",", ":"), ensure_ascii=False)
    assert len(text.encode()) <= limit, len(text)
    with open(os.path.join(work, name), "w") as f:
        f.write('{"number":"1042","pdf":"' + pdf + '","quote":' + text + "}")
item = {"description": "Cimento CP-II 50 kg, entrega na obra", "unit": "saco", "qty": 12, "price": 38.9, "discount": 0}
items = [dict(item, code="C%05d" % i) for i in range(60000)]
header = {"type": "tarvelo-estimate", "quote": {"number": "1042"}}
write("quote-items.json", dict(header, quote={"number": "1042", "items": items}))
room = limit - len(json.dumps(header, separators=(",", ":"))) - 64
write("quote-arrays.json", dict(header, quote={"number": "1042", "grid": [[i % 10] for i in range(room // 4)]}))
big = base64.b64encode(b"%PDF-" + os.urandom(16 * 1024 * 1024 - 5)).decode()
with open(os.path.join(work, "quote-lone.json"), "w") as f:
    f.write('{"number":"1042","pdf":"' + big + '","quote":{"type":"tarvelo-estimate","quote":{"number":"1042","nota":"corte \\ud83d"}}}')
PY
read -r items_mb items_body_mb < <(shape_ratio "$mwork/quote-items.json")
read -r arrays_mb arrays_body_mb < <(shape_ratio "$mwork/quote-arrays.json")
read -r lone_mb lone_body_mb < <(shape_ratio "$mwork/quote-lone.json")
}


measure_forms() {
# Every form of the PDF and of the editable copy that a JSON writer may
# send, each at the largest size the limits allow (bench/archive_forms.py):
# its time beside the plain form's of the same PDF or note, in one program
# on one kept-alive connection, turn about; then its peak memory above idle
# in a program of its own.
[ -d "$work/forms" ] || python3 bench/archive_forms.py make "$work/forms"
start_program "$mwork/forms"
forms_time=$(python3 bench/archive_forms.py time "$work/forms" "$token" "$form_runs")
if grep -q timeout <<<"$forms_time"; then
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
else
  stop_program
fi
forms_memory=""
while read -r name ms _ _; do
  if [ "$ms" = timeout ]; then forms_memory+="$name - -"$'\n'; continue; fi
  forms_memory+="$name $(shape_ratio "$work/forms/$name.json")"$'\n'
done <<<"$forms_time"
}


measure_small_caches_off() {
# P3 again where a small allocation may land inside a freed body: glibc's
# per-thread cache and fast bins off, and a preflight on a second
# connection 5 ms into each of ten 20 MiB uploads, held open until the
# archive is answered. Where small allocations land then depends on
# timing; a heap whose freed body a small allocation splits takes a second
# body for the next. The highest of five programs.
order_peaks=()
for i in $(seq 1 "$starts"); do
  GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.mxfast=0 start_program "$mwork/order-$i"
  order_peaks+=("$(python3 - "$body" "$token" "$server_pid" <<'PY'
import http.client, socket, sys, threading, time
body, token, pid = open(sys.argv[1], "rb").read(), sys.argv[2], sys.argv[3]
headers = {"Host": "127.0.0.1:47831", "Origin": "https://painel.tarvelo.com.br",
           "Authorization": "Bearer " + token, "Content-Type": "application/json"}
preflight = (b"OPTIONS /archive HTTP/1.1\r\nHost: 127.0.0.1:47831\r\nOrigin: https://painel.tarvelo.com.br\r\n"
             b"Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: authorization,content-type\r\n\r\n")
def post(data):
    c = http.client.HTTPConnection("127.0.0.1", 47831, timeout=120)
    c.request("POST", "/archive", data, headers)
    reply = c.getresponse()
    reply.read()
    c.close()
    assert reply.status == 200, reply.status
def status(key):
    with open("/proc/%s/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key))
# A small archive first, then the quiet spell, then idle.
post(b'{"number":"P","pdf":"JVBERi0=","quote":{"type":"tarvelo-estimate","quote":{"number":"P"}}}')
time.sleep(2.6)
idle = status("VmRSS")
with open("/proc/%s/clear_refs" % pid, "w") as f:
    f.write("5")  # the peak starts again from here
for _ in range(10):
    held = []
    def second():
        time.sleep(0.005)
        s = socket.create_connection(("127.0.0.1", 47831), timeout=120)
        s.sendall(preflight)
        s.recv(65536)
        held.append(s)
    t = threading.Thread(target=second)
    t.start()
    post(body)
    t.join()
    for s in held:
        s.close()
print(status("VmHWM") - idle)
PY
)")
  stop_program
done
order_kb=$(printf '%s\n' "${order_peaks[@]}" | sort -n | tail -1)
}


measure_refusals() {
# P4: refused requests with keep-alive, bounded at 5 s each.
start_program "$mwork/home"
ours_rps=$(wrk -t2 -c64 -d${load}s -H 'Host: evil.example:47831' http://127.0.0.1:47831/status | awk '/Requests\/sec/ {print $2}')
nginx_rps=$(wrk -t2 -c64 -d${load}s -H 'Host: evil.example:47831' http://127.0.0.1:18080/status | awk '/Requests\/sec/ {print $2}')
}


measure_preflight() {
# P5: preflight latency, idle and while archives run back to back (5 s each).
cat >"$mwork/preflight.lua" <<'LUA'
wrk.method = "OPTIONS"
wrk.headers["Host"] = "127.0.0.1:47831"
wrk.headers["Origin"] = "https://painel.tarvelo.com.br"
LUA
p99() { awk '/^ +99%/ {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}'; }
idle_p99=$(wrk -t1 -c1 -d${load}s --latency -s "$mwork/preflight.lua" http://127.0.0.1:47831/archive | p99)
archive_load
sleep 0.5
busy_p99=$(wrk -t1 -c1 -d${load}s --latency -s "$mwork/preflight.lua" http://127.0.0.1:47831/archive | p99)
wait "$loader" 2>/dev/null || true
# The same preflights answered by nginx while the same archives go to us:
# what the archive load costs the machine, whoever answers.
archive_load
sleep 0.5
nginx_busy_p99=$(wrk -t1 -c1 -d${load}s --latency -s "$mwork/preflight.lua" http://127.0.0.1:18080/archive | p99)
wait "$loader" 2>/dev/null || true
stop_program
}


measure_everyday() {
# P8 and P9: the quote that users archive every day, 200 KB, archived again
# and archived new, into an empty index and into one of 100,000 quotes.
# Each sample takes a few milliseconds, so these rows take 15 of them.
small_count=15
if [ -n "$smoke" ]; then small_count=1; fi
python3 - "$mwork" "$small_count" <<'PY'
import base64, json, os, sys
work, runs = sys.argv[1], int(sys.argv[2])
pdf = b"%PDF-" + os.urandom(200 * 1024 - 5)
encoded = base64.b64encode(pdf).decode()
def body(number):
    quote = {"type": "tarvelo-estimate", "quote": {"number": number}}
    return json.dumps({"number": number, "pdf": encoded, "quote": quote}, separators=(",", ":"))
for number in ["R"] + ["N%d" % i for i in range(runs + 1)] + ["M%d" % i for i in range(runs + 1)]:
    with open(os.path.join(work, "small-%s.json" % number), "w") as f:
        f.write(body(number))
# Paths as the program writes them under the home of the P9 rows: 8 MB.
folder = os.path.join(work, "p9", "Documents", "Tarvelo", "Orçamentos")
index = {"Q%06d" % i: os.path.join(folder, "Q%06d" % i) for i in range(100000)}
with open(os.path.join(work, "index-100k.json"), "w") as f:
    f.write(json.dumps(index, indent=2, sort_keys=True, ensure_ascii=False))
PY
# A sample is one request of ours, the same body received by nginx, and the
# floor's one durable store, in turn, each a process that starts and sends
# or stores once: so all three meet the disk after the same pause, and the
# machine as it is at that moment. Prints the three medians.
# A new quote's floor also makes its folder durable and rewrites a small
# index durably. With a second argument, the floor is instead that many
# bytes written durably as one file: the index's own rewrite.
small_runs() {  # $1: a body name prefix, or R for the same quote again
  for i in $(seq 0 "$small_count"); do
    if [ "$1" = R ]; then f=$mwork/small-R.json; else f=$mwork/small-$1$i.json; fi
    printf '%s %s %s\n' "$(archive_ms http://127.0.0.1:47831/archive "$f")" \
      "$(archive_ms http://127.0.0.1:18080/archive "$f")" \
      "$(if [ -n "${2:-}" ]; then build/linux-release/bench/durable_floor "$mwork/floor9" "$2" 1 0 1
         elif [ "$1" = R ]; then build/linux-release/bench/durable_floor "$mwork/floor8" 204800 1 0
         else build/linux-release/bench/durable_floor "$mwork/floor8" 204800 1 0 3 4096; fi)"
  done | tail -n +2 >"$mwork/samples"
  for column in 1 2 3; do awk -v c=$column '{print $c}' "$mwork/samples" | median; done | paste -sd' '
}
mkdir -p "$mwork/floor8"
build/linux-release/bench/durable_floor "$mwork/floor8" 204800 1 >/dev/null
start_program "$mwork/p8"
archive_ms http://127.0.0.1:47831/archive "$mwork/small-R.json" >/dev/null
read -r re_small_ms re_small_nginx_ms re_small_write_ms < <(small_runs R)
read -r new_small_ms new_small_nginx_ms new_small_write_ms < <(small_runs N)
stop_program
re_floor_ms=$(awk -v a="$re_small_nginx_ms" -v b="$re_small_write_ms" 'BEGIN {printf "%.3f", a + b}')
new_floor_ms=$(awk -v a="$new_small_nginx_ms" -v b="$new_small_write_ms" 'BEGIN {printf "%.3f", a + b}')
index_file=$mwork/p9/.local/share/Tarvelo/Arquivador/archives.json
start_program "$mwork/p9"
stop_program
cp "$mwork/index-100k.json" "$index_file"
start_program "$mwork/p9"
archive_ms http://127.0.0.1:47831/archive "$mwork/small-R.json" >/dev/null
mkdir -p "$mwork/floor9"
index_bytes=$(stat -c %s "$index_file")
build/linux-release/bench/durable_floor "$mwork/floor9" "$index_bytes" 1 1 1 >/dev/null
read -r re_big_ms _ _ < <(small_runs R)
read -r new_big_ms _ index_write_ms < <(small_runs M "$index_bytes")
stop_program
}


measure_history_in_process() {
# P9f again, in-process against in-process: one client process keeps one
# connection and sends new quotes on it, first to a program with an empty
# index, then to one with 100,000 quotes indexed; between those requests
# the same process writes the index's bytes durably by plain calls (write,
# fsync, rename, the folder flushed), as the floor's second part. Medians
# of 15 samples; the first request on each connection is not counted.
inproc() {  # $1: the home, $2: a number prefix, $3: also time the index write
  python3 - "$1" "$2" "$small_count" "$token" "${3:-}" <<'PY'
import base64, http.client, os, statistics, sys, time
home, prefix, count, token, write_index = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
index = os.path.join(home, ".local/share/Tarvelo/Arquivador/archives.json")
pdf = base64.b64encode(b"%PDF-" + os.urandom(200 * 1024 - 5)).decode()
headers = {"Host": "127.0.0.1:47831", "Origin": "https://painel.tarvelo.com.br",
           "Authorization": "Bearer " + token, "Content-Type": "application/json"}
connection = http.client.HTTPConnection("127.0.0.1", 47831, timeout=30)
floor = os.path.join(home, "floor")
os.makedirs(floor, exist_ok=True)
def durable(data):
    temporary = os.path.join(floor, "archives.json.tmp")
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]
    os.fsync(fd)
    os.close(fd)
    os.rename(temporary, os.path.join(floor, "archives.json"))
    folder = os.open(floor, os.O_RDONLY)
    os.fsync(folder)
    os.close(folder)
quotes, writes = [], []
for i in range(count + 1):
    number = "%s%d" % (prefix, i)
    body = '{"number":"%s","pdf":"%s","quote":{"type":"tarvelo-estimate","quote":{"number":"%s"}}}' % (number, pdf, number)
    began = time.perf_counter()
    connection.request("POST", "/archive", body=body, headers=headers)
    reply = connection.getresponse()
    reply.read()
    spent = (time.perf_counter() - began) * 1000
    assert reply.status == 200, reply.status
    if write_index:
        with open(index, "rb") as f:
            data = f.read()
        began = time.perf_counter()
        durable(data)
        written = (time.perf_counter() - began) * 1000
    if i > 0:
        quotes.append(spent)
        if write_index:
            writes.append(written)
print("%.3f %.3f" % (statistics.median(quotes), statistics.median(writes) if writes else 0))
PY
}
start_program "$mwork/p9e"
read -r empty_inproc_ms _ < <(inproc "$mwork/p9e" E)
stop_program
start_program "$mwork/p9i"
stop_program
cp "$mwork/index-100k.json" "$mwork/p9i/.local/share/Tarvelo/Arquivador/archives.json"
start_program "$mwork/p9i"
read -r long_inproc_ms index_inproc_ms < <(inproc "$mwork/p9i" H 1)
stop_program
}


measure_unauthorized() {
# P7: what a 30 MiB upload without a token holds in the server while its
# connection lingers (answered, sending side shut, the rest of the body read
# and dropped), above what an idle kept-alive connection holds. Measured on
# 100 connections of each kind at once, by the server's resident memory;
# then how long one lingering connection lives once its client has sent the
# whole body and stays silent (the 5 s pause ends it).
start_program "$mwork/p7"
read -r linger_kb linger_gone_ms < <(python3 - "$server_pid" <<'PY'
import os, socket, sys, time
pid = sys.argv[1]
def rss():
    time.sleep(0.5)
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
def answer(s):
    data = b""
    while b"\r\n\r\n" not in data:
        data += s.recv(4096)
    head, _, rest = data.partition(b"\r\n\r\n")
    length = next(int(l.split(b":")[1]) for l in head.split(b"\r\n") if l.lower().startswith(b"content-length"))
    while len(rest) < length:
        rest += s.recv(4096)
    return head
def connect():
    s = socket.create_connection(("127.0.0.1", 47831))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
    return s
n = 100
base = rss()
idle = [connect() for _ in range(n)]
for s in idle:
    s.sendall(b"GET /status HTTP/1.1\r\nHost: 127.0.0.1:47831\r\n\r\n")
    answer(s)
with_idle = rss()
for s in idle:
    s.close()
rss()
base = rss()
piece = b"A" * (1 << 20)
lingering = [connect() for _ in range(n)]
try:
    for s in lingering:
        s.sendall(b"POST /archive HTTP/1.1\r\nHost: 127.0.0.1:47831\r\nOrigin: https://painel.tarvelo.com.br\r\n"
                  b"Content-Type: application/json\r\nContent-Length: 31457280\r\n\r\n")
        assert answer(s).startswith(b"HTTP/1.1 401 ")
        s.sendall(piece)
except ConnectionError:
    # A build without the lingering close resets the connection under the
    # upload: there is nothing to measure.
    print("reset reset")
    sys.exit(0)
with_lingering = rss()
print(max(0, (with_lingering - base) / n - (with_idle - base) / n), end=" ")
for s in lingering[1:]:
    s.close()
time.sleep(0.5)
# The server's half of the last connection is its last socket but the
# listener's: it is gone when the process holds one descriptor fewer.
descriptors = lambda: len(os.listdir(f"/proc/{pid}/fd"))
holding = descriptors()
first = lingering[0]
for _ in range(29):
    first.sendall(piece)
sent = time.monotonic()
while descriptors() >= holding and time.monotonic() - sent < 40:
    time.sleep(0.01)
print(round((time.monotonic() - sent) * 1000))
first.close()
PY
)
stop_program
}


print_forms() {
while read -r name ms ref size; do
  case $name in bytes) target="<= 2.5 (ref: plain Base64, same PDF)" ;; escaped-name) target="(ref: a string as long)" ;;
    note-lines) target="<= 1.3 (ref: the note on one line)" ;; *) target="<= 1.3 (ref: plain Base64, same PDF)" ;; esac
  if [ "$ms" = timeout ]; then
    printf '%-34s %14s %11.1f ms %8s  %s\n' "time, $name form" "> 60 s" 0 "" "$target"
  else
    awk -v o="$ms" -v r="$ref" -v n="time, $name form" -v t="$target" 'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", n, o, r, o / r, t}'
  fi
done <<<"$forms_time"
while read -r name mb body_mb; do
  [ -n "$name" ] || continue
  if [ "$mb" = - ]; then printf '%-34s %14s\n' "P3 $name form" "not answered"; continue; fi
  awk -v d="$mb" -v b="$body_mb" -v n="P3 $name form" 'BEGIN {printf "%-34s %11.1f MB %11.1f MB %8.2f  %s\n", n, d, b, d / b, "<= 1.5 x body"}'
done <<<"$forms_memory"
}

print_table() {
printf '\n%-34s %14s %14s %8s  %s\n' comparison ours reference ratio target
awk -v o="$warm_ms" -v r="$floor_ms" 'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P1 archive latency, warm", o, r, o / r, "<= 1.5"}'
awk -v o="$first_ms" -v r="$floor_ms" 'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P2 archive latency, first request", o, r, o / r, "<= 2.5"}'
awk -v p="$peak_kb" -v i="$idle_kb" -v b="$body_bytes" -v n="$warm_count" 'BEGIN {d = (p - i) * 1024; printf "%-34s %11.1f MB %11.1f MB %8.2f  %s\n", "P3 peak above idle, " n " archives", d / 1e6, b / 1e6, d / b, "<= 1.5 x body"}'
awk -v d="$items_mb" -v b="$items_body_mb" 'BEGIN {printf "%-34s %11.1f MB %11.1f MB %8.2f  %s\n", "P3 8 MiB quote, 60,000 items", d, b, d / b, "<= 1.5 x body"}'
awk -v d="$arrays_mb" -v b="$arrays_body_mb" 'BEGIN {printf "%-34s %11.1f MB %11.1f MB %8.2f  %s\n", "P3 8 MiB quote of small arrays", d, b, d / b, "<= 1.5 x body"}'
awk -v d="$lone_mb" -v b="$lone_body_mb" 'BEGIN {printf "%-34s %11.1f MB %11.1f MB %8.2f  %s\n", "P3 16 MiB PDF, lone surrogate", d, b, d / b, "<= 1.5 x body"}'
awk -v k="$order_kb" -v b="$body_bytes" 'BEGIN {d = k * 1024; printf "%-34s %11.1f MB %11.1f MB %8.2f  %s\n", "P3 ten, small caches off, worst", d / 1e6, b / 1e6, d / b, "<= 1.5 x body"}'
print_forms
awk -v o="$ours_rps" -v r="$nginx_rps" 'BEGIN {printf "%-34s %10.0f r/s %10.0f r/s %8.2f  %s\n", "P4 refused requests, wrk -t2 -c64", o, r, o / r, ">= 0.75"}'
awk -v o="$busy_p99" -v r="$idle_p99" 'BEGIN {printf "%-34s %11.2f ms %11.2f ms %8.2f  %s\n", "P5 preflight p99, archives running", o, r, o / r, "<= 2 (idle p99 as reference)"}'
awk -v o="$busy_p99" -v r="$nginx_busy_p99" 'BEGIN {printf "%-34s %11.2f ms %11.2f ms %8.2f  %s\n", "P5 the same ÷ nginx, same load", o, r, o / r, "<= 1.25"}'
awk -v o="$re_small_ms" -v r="$re_floor_ms" 'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P8a re-archive 200 KB ÷ floor", o, r, o / r, "<= 1.3"}'
awk -v o="$new_small_ms" -v r="$new_floor_ms" 'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P8b new 200 KB quote ÷ floor", o, r, o / r, "<= 1.3"}'
awk -v o="$re_big_ms" -v r="$re_small_ms" 'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P9a re-archive, 100k indexed", o, r, o / r, "<= 3"}'
awk -v o="$new_big_ms" -v r="$new_small_ms" -v w="$index_write_ms" 'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P9f new quote, 100k indexed", o, r + w, o / (r + w), "<= 1.6 (ref: P8b + index rewrite)"}'
awk -v o="$long_inproc_ms" -v r="$empty_inproc_ms" -v w="$index_inproc_ms" 'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P9f the same, in-process", o, r + w, o / (r + w), "<= 1.6 (ref: empty-index quote, same connection, + index write)"}'
if [ "$linger_kb" = reset ]; then
  printf '%-34s %14s %14s %8s  %s\n' "P7 lingering 30 MiB POST, no token" reset "64 KiB" "" "the upload was reset, as it is without a lingering close"
else
  awk -v k="$linger_kb" -v g="$linger_gone_ms" 'BEGIN {printf "%-34s %10.1f KiB %14s %8s  %s (closed %.1f s after its last byte)\n", "P7 lingering 30 MiB POST, no token", k, "64 KiB", "", "<= 64 KiB above an idle connection", g / 1000}'
fi
awk -v k="$idle_kb" 'BEGIN {printf "%-34s %10.2f MiB %14s %8s  %s\n", "P6 idle resident memory, Linux", k / 1024, "6 MiB", "", "<= 6 MiB"}'
awk -v ms="$start_ms" 'BEGIN {printf "%-34s %11.1f ms %14s %8s  %s\n", "P6 start to first answer, Linux", ms, "20 ms", "", "<= 20 ms"}'
awk -v b="$exe_bytes" 'BEGIN {printf "%-34s %10.2f MiB %14s %8s  %s\n", "P6 stripped Windows exe", b / 1048576, "3 MiB", "", "<= 3 MiB"}'
printf '\nfloor: nginx receiving the body %.1f ms + durable write of the three files %.1f ms\n' "$nginx_ms" "$write_ms"
printf 'P8 floor: nginx receiving the 200 KB body %.1f / %.1f ms + durable write of the three files %.1f / %.1f ms (re-archive / new: with its folder and the index)\n' \
  "$re_small_nginx_ms" "$new_small_nginx_ms" "$re_small_write_ms" "$new_small_write_ms"
awk -v b="$index_bytes" -v w="$index_write_ms" -v n="$new_small_ms" -v o="$new_big_ms" 'BEGIN {
  printf "P9f beside: the %.1f MB index alone written durably %.1f ms, so a new quote and that write %.1f ms (%.2f x the empty-index quote); ours %.1f ms\n",
    b / 1e6, w, n + w, (n + w) / n, o}'
}

measure() {
  program=$1
  # Each program gets homes and files of its own.
  measured=$((${measured:-0} + 1))
  mwork=$work/m$measured
  mkdir -p "$mwork"
  printf '\n== %s\n' "$2"
  # BENCH_ROWS=forms measures the forms' rows alone, for a quick comparison.
  if [ "${BENCH_ROWS:-}" = forms ]; then
    measure_forms
    printf '\n%-34s %14s %14s %8s  %s\n' comparison ours reference ratio target
    print_forms
    return
  fi
  measure_first
  measure_start
  measure_warm
  measure_refusals
  measure_preflight
  measure_quote_shapes
  measure_forms
  measure_small_caches_off
  measure_everyday
  measure_history_in_process
  measure_unauthorized
  print_table
}

measure "$root/build/linux-release/archiver/tarvelo-arquivador" "this build"
if [ -n "${BENCH_BASELINE:-}" ]; then measure "$BENCH_BASELINE" "baseline: $BENCH_BASELINE"; fi
[ "${BENCH_ROWS:-}" = forms ] && exit 0

# P9f against the least work of the plain form, in one process of this
# build (bench/index_floor): a new quote into 100,000 quotes indexed, ÷ the
# same quote with an empty index plus reading the index, Boost.JSON's
# parser over it keeping nothing, one layout of its entries and its bytes
# written durably; for the bench's Linux paths and for the Windows paths of
# a user's Documents. And P9a the same way: the quote archived again in
# that history ÷ archived again with an empty index, beside what the plain
# form's least work gives (the empty index's again, reading the index and
# the parse).
least_entries=100000; least_samples=15
if [ -n "$smoke" ]; then least_entries=1000; least_samples=1; fi
printf '\n== P9f ÷ the least work of the plain form, and P9a, in-process, this build\n'
printf '%-34s %14s %14s %8s  %s\n' comparison ours reference ratio target
# A full run measures shorter histories too and, with the rows below,
# writes docs/index-growth.tsv and draws its picture: the picture is of
# this run.
source tools/index-growth-rows.sh
growth="$(growth_header)"$'\n'
for paths in linux windows; do
  if [ -z "$smoke" ]; then
    for n in 1000 10000 30000; do
      mkdir -p "$work/growth-$paths-$n"
      read -r -a figures < <(build/linux-release/bench/index_floor "$work/growth-$paths-$n" "$n" "$least_samples" "$paths")
      growth+="$(growth_row "$n" "$paths" "${figures[@]}")"$'\n'
    done
  fi
  mkdir -p "$work/least-$paths"
  read -r e l a r p y w ratio ea < <(build/linux-release/bench/index_floor "$work/least-$paths" "$least_entries" "$least_samples" "$paths")
  growth+="$(growth_row "$least_entries" "$paths" "$e" "$l" "$a" "$r" "$p" "$y" "$w" "$ratio" "$ea")"$'\n'
  awk -v l="$l" -v least="$(awk -v e="$e" -v r="$r" -v p="$p" -v y="$y" -v w="$w" 'BEGIN {print e + r + p + y + w}')" \
    -v ratio="$ratio" -v name="P9f ÷ least work, $paths paths" \
    'BEGIN {printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", name, l, least, ratio, "<= 1.15"}'
  awk -v a="$a" -v ea="$ea" -v r="$r" -v p="$p" -v name="$paths paths" 'BEGIN {
    printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P9a in-process, " name, a, ea, a / ea, "<= 3"
    printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P9a least work, " name, ea + r + p, ea, (ea + r + p) / ea, "(the plain form)"
    printf "%-34s %11.1f ms %11.1f ms %8.2f  %s\n", "P9a ÷ least work, " name, a, ea + r + p, a / (ea + r + p), "<= 1.3"}'
done
if [ -z "$smoke" ]; then
  printf '%s' "$growth" >docs/index-growth.tsv
  bash tools/index-growth.sh --draw
fi

echo
if [ -n "$smoke" ]; then
  build/linux-release/bench/micro_bench --benchmark_repetitions=1 --benchmark_min_time=0.01
else
  build/linux-release/bench/micro_bench --benchmark_report_aggregates_only=true
fi

#!/usr/bin/env bash
# How the cost of a new quote, and of archiving a quote again, grows with
# the history: bench/index_floor at 1,000, 10,000, 30,000 and 100,000
# quotes indexed, for Linux paths and for the Windows paths users have.
# Writes the figures to docs/index-growth.tsv and draws them with gnuplot
# (Debian's gnuplot-nox) into docs/index-growth.svg.
#   tools/index-growth.sh [SAMPLES]
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-15}
command -v gnuplot >/dev/null || { echo "index-growth: needs gnuplot (apt-get install gnuplot-nox)" >&2; exit 1; }
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target index_floor -j "$(nproc)" >/dev/null
work=$(mktemp -d /tmp/tarvelo-growth.XXXXXX)
trap 'rm -rf "$work"' EXIT
out=docs/index-growth.tsv
printf 'quotes\tpaths\tempty_ms\tnew_ms\tagain_ms\tread_ms\tparse_ms\tlayout_ms\twrite_ms\tnew_per_least\n' >"$out"
for paths in linux windows; do
  for n in 1000 10000 30000 100000; do
    rm -rf "${work:?}"/*
    read -r e l a r p y w ratio _ < <(build/linux-release/bench/index_floor "$work" "$n" "$samples" "$paths")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$paths" "$e" "$l" "$a" "$r" "$p" "$y" "$w" "$ratio" >>"$out"
  done
done
cat "$out"
gnuplot <<'PLOT'
set terminal svg size 760,440 font "Sans,12" background rgb "white"
set output "docs/index-growth.svg"
set title "Archiving with a long history (medians, ms)"
set xlabel "quotes in the index"
set ylabel "ms"
set logscale x
set xrange [700:140000]
set xtics ("1k" 1000, "10k" 10000, "30k" 30000, "100k" 100000)
set key left top
set grid
set datafile separator "\t"
set key autotitle columnhead
plot "docs/index-growth.tsv" using (strcol(2) eq "linux" ? $1 : 1/0):4 with linespoints lw 2 title "new quote, Linux paths", \
     "" using (strcol(2) eq "windows" ? $1 : 1/0):4 with linespoints lw 2 title "new quote, Windows paths", \
     "" using (strcol(2) eq "linux" ? $1 : 1/0):5 with linespoints lw 2 title "archived again, Linux paths", \
     "" using (strcol(2) eq "windows" ? $1 : 1/0):5 with linespoints lw 2 title "archived again, Windows paths", \
     "" using (strcol(2) eq "linux" ? $1 : 1/0):3 with linespoints dt 2 title "new quote, empty index"
PLOT
echo "index-growth: docs/index-growth.svg"

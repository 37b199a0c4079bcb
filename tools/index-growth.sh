#!/usr/bin/env bash
# How the cost of a new quote, and of archiving a quote again, grows with
# the history, beside the least work of the plain form at each length:
# bench/index_floor at 1,000, 10,000, 30,000 and 100,000 quotes indexed, for
# Linux paths and for the Windows paths users have. Writes the figures to
# docs/index-growth.tsv and draws them with gnuplot (Debian's gnuplot-nox)
# into docs/index-growth.svg, on linear axes.
#   tools/index-growth.sh [SAMPLES]   measures, then draws
#   tools/index-growth.sh --draw      draws docs/index-growth.tsv as it is
# `make bench` writes the table itself, in the run of the README's figures,
# and draws it with --draw.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v gnuplot >/dev/null || { echo "index-growth: needs gnuplot (apt-get install gnuplot-nox)" >&2; exit 1; }
out=docs/index-growth.tsv

source tools/index-growth-rows.sh

if [ "${1:-}" != "--draw" ]; then
  samples=${1:-15}
  cmake --preset linux-release >/dev/null
  cmake --build --preset linux-release --target index_floor -j "$(nproc)" >/dev/null
  work=$(mktemp -d /tmp/tarvelo-growth.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  growth_header >"$out"
  for paths in linux windows; do
    for n in 1000 10000 30000 100000; do
      rm -rf "${work:?}"/*
      read -r -a figures < <(build/linux-release/bench/index_floor "$work" "$n" "$samples" "$paths")
      growth_row "$n" "$paths" "${figures[@]}" >>"$out"
    done
  done
  cat "$out"
fi

gnuplot <<'PLOT'
set terminal svg size 760,460 font "Sans,12" background rgb "white"
set output "docs/index-growth.svg"
set title "Archiving with a long history (medians, ms), beside the least work of the plain form"
set xlabel "quotes in the index"
set ylabel "ms"
set xrange [0:105000]
set yrange [0:*]
set xtics ("0" 0, "10k" 10000, "30k" 30000, "50k" 50000, "100k" 100000)
set key left top
set grid
set datafile separator "\t"
set key autotitle columnhead
plot "docs/index-growth.tsv" using (strcol(2) eq "linux" ? $1 : 1/0):4 with linespoints lw 2 lc 1 title "new quote, Linux paths", \
     "" using (strcol(2) eq "linux" ? $1 : 1/0):5 with lines dt 2 lc 1 title "its least work", \
     "" using (strcol(2) eq "windows" ? $1 : 1/0):4 with linespoints lw 2 lc 2 title "new quote, Windows paths", \
     "" using (strcol(2) eq "windows" ? $1 : 1/0):5 with lines dt 2 lc 2 title "its least work", \
     "" using (strcol(2) eq "linux" ? $1 : 1/0):6 with linespoints lw 2 lc 3 title "archived again, Linux paths", \
     "" using (strcol(2) eq "linux" ? $1 : 1/0):8 with lines dt 2 lc 3 title "its least work", \
     "" using (strcol(2) eq "windows" ? $1 : 1/0):6 with linespoints lw 2 lc 4 title "archived again, Windows paths", \
     "" using (strcol(2) eq "windows" ? $1 : 1/0):8 with lines dt 2 lc 4 title "its least work"
PLOT
echo "index-growth: docs/index-growth.svg"

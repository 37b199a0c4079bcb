# The rows of docs/index-growth.tsv, sourced by tools/index-growth.sh and
# tools/bench.sh.

# The header line.
growth_header() { printf 'quotes\tpaths\tempty_ms\tnew_ms\tnew_least_ms\tagain_ms\tempty_again_ms\tagain_least_ms\n'; }

# One row from bench/index_floor's nine printed figures: $1 quotes, $2
# paths, then those figures. The least work of a new quote is the empty
# index's new quote, reading the index, the parse, one layout and its
# durable write; of a quote archived again, the empty index's again,
# reading the index and the parse.
growth_row() {
  awk -v n="$1" -v paths="$2" -v e="$3" -v l="$4" -v a="$5" -v r="$6" -v p="$7" -v y="$8" -v w="$9" -v ea="${11}" \
    'BEGIN {printf "%s\t%s\t%s\t%s\t%.3f\t%s\t%s\t%.3f\n", n, paths, e, l, e + r + p + y + w, a, ea, ea + r + p}'
}

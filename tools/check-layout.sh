#!/usr/bin/env bash
# Project rules the compilers cannot check: Makevars lists every source, engines stay
# free of R headers, and the folders include each other in one direction only.
set -euo pipefail
cd "$(dirname "$0")/../src"
listed=$(printf 'p:\n\t@echo $(OBJECTS)\n' | make -s -f Makevars -f - p | tr ' ' '\n' | sort)
found=$(find . -name '*.cpp' | sed 's|^\./||;s|\.cpp$|.o|' | sort)
if [ "$listed" != "$found" ]; then
  echo "src/Makevars OBJECTS differ from the sources:"; diff <(echo "$listed") <(echo "$found") || true
  exit 1
fi
bad=$(grep -rlE '#include *[<"](Rcpp|R|Rinternals|Rdefines|R_ext/[^>"]*)(\.h)?[>"]' . \
        --include='*.cpp' --include='*.h' | grep -vE '^\./bridge/|^\./init\.cpp$|_entry\.cpp$' || true)
if [ -n "$bad" ]; then
  echo "engine files include R headers:"; echo "$bad"; exit 1
fi
arma=$(grep -rl '#include *<armadillo>' . | grep -v '^\./util/arma\.h$' || true)
if [ -n "$arma" ]; then
  echo "include util/arma.h instead of <armadillo>:"; echo "$arma"; exit 1
fi
# Layers point one way: util/ <- paths/ <- models <- entry files and bridge/. A model folder
# reaches another only where it calls it: attribution/ uses markov/'s per-path attribution,
# index types and channel totals file.
includes() {  # files under $1 whose project includes match the pattern $2
  grep -rlE "#include *\"($2)/" "$1" --include='*.cpp' --include='*.h' 2>/dev/null || true
}
layer_errors=""
bad=$(includes util 'paths|bridge|markov|attribution|regression')
[ -n "$bad" ] && layer_errors+="util/ includes outside util/: $bad"$'\n'
# Entry files of paths/ (the complexity summary) include bridge/ as entries elsewhere do.
bad=$({ includes paths 'markov|attribution|regression'; includes paths 'bridge' | grep -v '_entry\.cpp$'; } || true)
[ -n "$bad" ] && layer_errors+="paths/ includes a model or the bridge: $bad"$'\n'
bad=$(includes bridge 'markov|attribution|regression')
[ -n "$bad" ] && layer_errors+="bridge/ includes a model header: $bad"$'\n'
bad=$(grep -rlE '#include *"(attribution|regression)/' markov --include='*.cpp' --include='*.h' | grep -v '_entry\.cpp$' || true)
[ -n "$bad" ] && layer_errors+="markov/ includes another model: $bad"$'\n'
bad=$(grep -rHoE '#include *"(markov|regression)/[a-z_]+\.h' attribution --include='*.cpp' --include='*.h' \
        | grep -vE '"markov/(path_attribution|index|channel_totals)\.h' || true)
[ -n "$bad" ] && layer_errors+="attribution/ includes markov/ beyond the per-path attribution and index types: $bad"$'\n'
if [ -d regression ]; then
  bad=$(grep -rlE '#include *"(markov|attribution)/' regression --include='*.cpp' --include='*.h' | grep -v '_entry\.cpp$' || true)
  [ -n "$bad" ] && layer_errors+="regression/ includes another model: $bad"$'\n'
fi
if [ -n "$layer_errors" ]; then
  printf '%s' "$layer_errors"; exit 1
fi
echo "layout ok"

#!/usr/bin/env bash
# Project rules the compilers cannot check: Makevars lists every source, and engines stay
# free of R headers.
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
echo "layout ok"

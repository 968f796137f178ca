# make test: C++ unit tests (CMake + GoogleTest + ctest), then the R tests through .Call.
# make demo: heuristic attribution of the shipped sample path table.
# make bench: the benchmarks under bench/.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
LIB := .lib
# Test-only shared object wrapping bridge code that has no entry point yet.
SHIM := build/shim/convert_shim.so

.PHONY: test demo bench deps cpp-test r-install r-test shim check-layout clean

test: deps check-layout cpp-test r-test

deps:
	@bash tools/install-deps.sh

check-layout:
	@bash tools/check-layout.sh

cpp-test: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

r-install: deps
	mkdir -p $(LIB)
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL --preclean --no-docs --no-html -l $(LIB) .

SHIM_SOURCES := tests/shim/Makevars tests/shim/convert_shim.cpp src/bridge/convert.h \
  src/bridge/convert.cpp src/util/arma.h src/util/arma_config.h

shim: $(SHIM)

# Built in build/shim from symlinks, so that R CMD SHLIB leaves no objects in src/ for
# R CMD INSTALL to pick up. --preclean because SHLIB does not track headers.
$(SHIM): $(SHIM_SOURCES) | deps
	mkdir -p build/shim
	ln -sf ../../tests/shim/Makevars build/shim/Makevars
	ln -sf ../../tests/shim/convert_shim.cpp build/shim/convert_shim.cpp
	ln -sf ../../src/bridge/convert.cpp build/shim/bridge_convert.cpp
	cd build/shim && RCPP_INCLUDE="$$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')" \
	  MAKEFLAGS=-j$(JOBS) R CMD SHLIB --preclean -o convert_shim.so convert_shim.cpp bridge_convert.cpp

r-test: r-install shim
	QUORVEX_TEST_SHIM=$(abspath $(SHIM)) Rscript tools/run-r-tests.R $(LIB)

demo: r-install
	Rscript tools/demo.R $(LIB)

bench: r-install
	bash bench/run.sh

clean:
	rm -rf build $(LIB) bench/out
	find src -name '*.o' -delete; rm -f src/*.so

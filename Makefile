# make test: C++ unit tests (CMake + GoogleTest + ctest), then the R tests through .Call,
# then the R examples of README.md.
# make demo: heuristic attribution of the shipped sample path table.
# make bench: the benchmarks under bench/.
# make check: R CMD build, then R CMD check of the tarball, in build/check.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
LIB := .lib
# Test-only shared object that calls the bridge's conversions directly.
SHIM := build/shim/convert_shim.so

.PHONY: test demo bench check deps cpp-test r-install r-test readme-test shim check-layout clean

test: deps check-layout cpp-test r-test readme-test

deps:
	@bash tools/install-deps.sh

check-layout:
	@bash tools/check-layout.sh

cpp-test: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

# R's builds compile through ccache, with its cache under build/.
R_BUILD_ENV := R_MAKEVARS_USER=$(abspath tools/Makevars.ccache) \
  CCACHE_DIR=$(abspath build/ccache) MAKEFLAGS=-j$(JOBS)

# Everything R CMD INSTALL reads from the tree; build products in src/ excluded.
PKG_FILES := $(shell find DESCRIPTION NAMESPACE src inst $(wildcard R) -type f \
  ! -name '*.o' ! -name '*.so')
# Inside the installed package, so that it goes when the package goes.
INSTALLED := $(LIB)/Quorvex/installed.stamp

r-install: $(INSTALLED)

$(INSTALLED): $(PKG_FILES) tools/Makevars.ccache | deps
	mkdir -p $(LIB)
	$(R_BUILD_ENV) R CMD INSTALL --preclean --no-docs --no-html -l $(LIB) .
	touch $@

# Every header under src/, not only those the shim includes today: a spare rebuild costs
# little through ccache.
SHIM_SOURCES := tests/shim/Makevars tests/shim/convert_shim.cpp src/bridge/convert.cpp \
  $(shell find src -name '*.h') tools/Makevars.ccache

shim: $(SHIM)

# Built in build/shim from symlinks, so that R CMD SHLIB leaves no objects in src/ for
# R CMD INSTALL to pick up. --preclean because SHLIB does not track headers.
$(SHIM): $(SHIM_SOURCES) | deps
	mkdir -p build/shim
	ln -sf ../../tests/shim/Makevars build/shim/Makevars
	ln -sf ../../tests/shim/convert_shim.cpp build/shim/convert_shim.cpp
	ln -sf ../../src/bridge/convert.cpp build/shim/bridge_convert.cpp
	cd build/shim && RCPP_INCLUDE="$$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')" \
	  $(R_BUILD_ENV) R CMD SHLIB --preclean -o convert_shim.so convert_shim.cpp bridge_convert.cpp

r-test: r-install shim
	QUORVEX_TEST_SHIM=$(abspath $(SHIM)) Rscript tools/run-r-tests.R $(LIB)

# Every fenced R block of README.md, in order, in one fresh R session; what each prints
# must match the output shown under it.
readme-test: r-install
	Rscript tools/run-readme-examples.R $(LIB) README.md

demo: r-install
	Rscript tools/demo.R $(LIB)

bench: r-install
	bash bench/run.sh

check: deps
	rm -rf build/check
	mkdir -p build/check
	cd build/check && R CMD build $(CURDIR) && R CMD check --no-manual Quorvex_*.tar.gz

clean:
	rm -rf build $(LIB) bench/out
	find src -name '*.o' -delete; rm -f src/*.so

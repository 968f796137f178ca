# make test: C++ unit tests (CMake + GoogleTest + ctest), then the R tests through .Call.
# make demo: heuristic attribution of the shipped sample path table.
# make bench: the benchmarks under bench/.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
LIB := .lib

.PHONY: test demo bench deps cpp-test r-install r-test check-layout clean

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

r-test: r-install
	Rscript tools/run-r-tests.R $(LIB)

demo: r-install
	Rscript tools/demo.R $(LIB)

bench: r-install
	bash bench/run.sh

clean:
	rm -rf build $(LIB) bench/out
	find src -name '*.o' -delete; rm -f src/*.so

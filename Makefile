# Top-level commands. `make` builds the two programs into build/, `make test`
# builds and runs every test, `make demo` serves the example station,
# `make install` and `make package` install or package a Release build,
# `make bench` prints the figures.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

.PHONY: all build test demo bench fuzz check-valgrind sanitize clean
.PHONY: release install package check-package check-bbs

all: build

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/Makefile
	cmake --build $(BUILD) --target tolbek tolbek-decode -j $(JOBS)

test: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	sh examples/demo.sh $(BUILD)

# Fuzzing (clang++ with libFuzzer, AddressSanitizer and UBSan, in build-fuzz):
# builds every target of fuzz/ and runs each for FUZZ_SECONDS seconds, all at
# once; fails on any crash, leak, timeout or out-of-memory.
FUZZ_SECONDS ?= 20
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLBEK_FUZZ=ON >/dev/null
	cmake --build build-fuzz --target fuzz_targets -j $(JOBS)
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The whole test suite once under valgrind memcheck, in a build of its own
# without sanitizers (build-valgrind). Every test runs under valgrind, and so
# does every program a test starts (--trace-children); each process logs to
# build-valgrind/memcheck/, and any error or definite leak in any log fails.
VALGRIND = valgrind;--tool=memcheck;--error-exitcode=97;--leak-check=full;--show-leak-kinds=definite;--errors-for-leak-kinds=definite;--trace-children=yes;--num-callers=30;--log-file=$(CURDIR)/build-valgrind/memcheck/%p.log
check-valgrind:
	@command -v valgrind >/dev/null || { echo "check-valgrind needs valgrind: apt-get install valgrind"; exit 1; }
	cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CROSSCOMPILING_EMULATOR=$(VALGRIND)" >/dev/null
	rm -rf build-valgrind/memcheck && mkdir -p build-valgrind/memcheck
	cmake --build build-valgrind -j $(JOBS)
	cd build-valgrind && ctest --output-on-failure -j $(JOBS)
	@bad=$$(grep -L "ERROR SUMMARY: 0 errors" build-valgrind/memcheck/*.log); \
	if [ -n "$$bad" ]; then \
	  for f in $$bad; do echo "=== $$f"; cat "$$f"; done; \
	  echo "valgrind found errors in the logs above"; exit 1; \
	fi; \
	echo "valgrind: no errors in $$(ls build-valgrind/memcheck | wc -l) processes"

# Benchmarks: a Release build in build-bench, the Google Benchmark figures,
# then the whole runs on temporary stations (bench/whole_run.py), then the
# decoder beside base64 -d (bench/decode_bench.py).
bench:
	sh .ci/deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-bench --target tolbek tolbek-decode tolbek_bench -j $(JOBS)
	build-bench/tolbek_bench
	/usr/bin/python3 bench/whole_run.py build-bench
	/usr/bin/python3 bench/decode_bench.py build-bench

# Install and package: a Release build without the tests in build-release
# (needs no GoogleTest), installed under PREFIX (below DESTDIR when given),
# the programs stripped; `make package` makes the Debian package
# build-release/package/tolbek_<version>_<arch>.deb; `make check-package`
# installs and packages into scratch directories and checks what they hold.
PREFIX ?= /usr/local
RELEASE = build-release

$(RELEASE)/Makefile:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null

release: $(RELEASE)/Makefile
	cmake --build $(RELEASE) --target tolbek tolbek-decode -j $(JOBS)

install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)"

package: release
	cd $(RELEASE) && cpack -G DEB

check-package:
	bash .ci/check-package

# The whole chain with a real packet BBS (the Debian package fbb, started as
# root in a private network namespace, so its ports exist on its own loopback
# only): requests imported and exported by the BBS, served by tolbek through
# examples/fbb/tolbek-event, the replies imported back and read back through
# the telnet port, the lock files honoured both ways. About six minutes: the
# BBS looks at its files once a minute.
check-bbs: build
	sh .ci/deps
	/usr/bin/python3 tests/bbs/check_bbs.py $(BUILD)

clean:
	rm -rf $(BUILD) build-*

# SPDX-License-Identifier: AGPL-3.0-or-later
# Convenience front end to CMake. `make run` builds and opens the wizard,
# `make test` builds and runs every test, `make package` makes the Debian
# package in $(BUILD).
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 20
FUZZ_LONG_SECONDS ?= 1800
APP_ID  := $(shell sed -n 's/^set(KAVERO_APP_ID "\(.*\)")/\1/p' dist/identity.cmake)

.PHONY: all configure build run test package install-check asan fuzz fuzz-smoke fuzz-long screenshots bench slurm-check windows-check clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/kavero-pdf-recovery

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# $(BUILD)/kavero-pdf-recovery_<version>_amd64.deb, for
# `apt-get install ./$(BUILD)/kavero-pdf-recovery_*.deb`.
package: build
	cd $(BUILD) && cpack -G DEB

# The installed tree, every validator required.
install-check: build
	rm -rf $(BUILD)/install-check
	cmake --install $(BUILD) --prefix $(BUILD)/install-check >/dev/null
	./dist/check-install-tree.sh $(BUILD)/install-check $(APP_ID) --strict

# Core libraries and their tests under AddressSanitizer + UndefinedBehaviorSanitizer.
asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_SANITIZE=ON \
	  -DKAVERO_BUILD_GUI=OFF -DKAVERO_BUILD_BENCH=OFF
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS)

# libFuzzer targets (clang); fuzz-smoke runs each briefly on its seed corpus.
# The PDF library wrapper is built for its own target (MuPDF itself is
# Debian's prebuilt library, not instrumented); only the targets are built.
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_BUILD_FUZZ=ON \
	  -DKAVERO_BUILD_PDFLIB=ON -DKAVERO_BUILD_GUI=OFF -DKAVERO_BUILD_TESTS=OFF -DKAVERO_BUILD_BENCH=OFF
	cmake --build build-fuzz --target kavero_fuzz_targets -j$(JOBS)

fuzz-smoke: fuzz
	./scripts/fuzz-smoke.sh build-fuzz $(FUZZ_SECONDS)

# Long runs (not in CI): each target for FUZZ_LONG_SECONDS on a corpus kept
# in build-fuzz/long-corpus, findings in build-fuzz/long-artifacts.
fuzz-long: fuzz
	./scripts/fuzz-long.sh build-fuzz $(FUZZ_LONG_SECONDS)

# An archive repair under a real Slurm on this machine (root; installs
# Debian's slurm-wlm and munge when missing): see scripts/slurm/check.sh.
slurm-check:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target kavero-pdf-recovery -j$(JOBS)
	./scripts/slurm/check.sh $(BUILD)/kavero-pdf-recovery

screenshots: build
	cmake --build $(BUILD) --target screenshots

bench: build
	./scripts/run-benchmarks.sh $(BUILD)

# The core cross-built for Windows (mingw-w64) in build-win, its test suites
# and a repair smoke run under Wine, outputs compared byte for byte with the
# Linux build's (this build's binary when it exists). Installs what it needs.
windows-check:
	KAVERO_LINUX_BIN=$(wildcard $(BUILD)/kavero-pdf-recovery) JOBS=$(JOBS) ./scripts/windows-check.sh

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-win

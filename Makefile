# Entry points. Every target first makes sure the build's Debian packages are
# installed (tools/setup.sh is idempotent and quick when nothing is missing).
.PHONY: setup build check check-linux check-windows check-browser check-memory check-signing check-tsan release bench fuzz run clean

WINE_STATE := build/windows-x64/wine
JOBS ?= $(shell nproc)
# Whatever serves on the program's fixed port runs in a network namespace of
# its own, so that the checks pass beside a serving program and beside
# another make check on the same machine.
OWN_NETWORK := bash tools/own-network.sh

setup:
	@bash tools/setup.sh

build-%: setup
	@test -f build/$*/build.ninja || cmake --preset $*
	cmake --build --preset $* -j $(JOBS)

build: build-linux-release build-windows-x64

check: build-linux-asan build-windows-x64
	$(MAKE) --no-print-directory check-linux
	$(MAKE) --no-print-directory check-windows
	$(MAKE) --no-print-directory check-browser
	$(MAKE) --no-print-directory check-tsan
	$(MAKE) --no-print-directory check-memory
	$(MAKE) --no-print-directory release
	$(MAKE) --no-print-directory check-signing
	$(MAKE) --no-print-directory bench BENCH_SMOKE=1
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30

check-linux: setup
	$(OWN_NETWORK) ctest --preset linux-asan -j $(JOBS)

# Windows tests run one at a time in a private prefix with a warm wineserver
# and a virtual display, both ended afterwards whatever the outcome.
check-windows: setup
	$(OWN_NETWORK) bash tools/wine-check.sh $(WINE_STATE)

# The setup page and the panel's flow in Debian's Chromium and Firefox ESR,
# against the Linux program, in namespaces of the suite's own (run.sh).
# puppeteer-core comes from npm, pinned by package-lock.json, and downloads
# no browser.
check-browser: setup
	cd tests/browser && { test -d node_modules/puppeteer-core || npm ci --no-audit --no-fund; }
	TARVELO_PROGRAM=$(CURDIR)/build/linux-asan/archiver/tarvelo-arquivador \
	  TARVELO_ARTIFACTS=$(CURDIR)/build/browser-artifacts tests/browser/run.sh

# The abuse suite again on the release build, where resident memory means
# what it says (the sanitizer's allocator holds freed memory back).
check-memory: setup
	@test -f build/linux-release/build.ninja || cmake --preset linux-release
	cmake --build --preset linux-release --target reliability_tests -j $(JOBS)
	$(OWN_NETWORK) ctest --preset linux-release -R '^AbuseTest\.'

# The server and reliability suites under ThreadSanitizer. Every process of
# the run, the program started by the suites included, writes its reports
# beside the build; any report fails the check.
TSAN_REPORTS := build/linux-tsan/tsan-reports
check-tsan: setup
	@test -f build/linux-tsan/build.ninja || cmake --preset linux-tsan
	cmake --build --preset linux-tsan -j $(JOBS)
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$(CURDIR)/$(TSAN_REPORTS)/report" \
	  $(OWN_NETWORK) ctest --preset linux-tsan -E '^(CommandLine|ChildProcess|Install|Modes|Planting)Test\.'
	@if [ -n "$$(ls -A $(TSAN_REPORTS))" ]; then cat $(TSAN_REPORTS)/*; echo "ThreadSanitizer reported the above"; exit 1; fi

# Every comparison side by side (nginx, wrk, a plain durable writer, and the
# micro-benchmarks' references), ending in tables of ratios. make check runs
# it once briefly (BENCH_SMOKE=1), judging no figure, so that it keeps working.
bench: setup
	$(OWN_NETWORK) bash tools/bench.sh

# Every libFuzzer target for FUZZ_SECONDS (60 by default) from the seed corpus;
# make check runs it for 30 s per target.
fuzz: setup
	bash tools/fuzz.sh

# The Windows release, built twice and compared, and signed when given a
# certificate (TARVELO_SIGN_PFX and its password; see tools/sign.sh).
release: setup
	bash tools/release.sh

# The release signed with a throwaway certificate, verified, tampered with,
# and served under Wine; see tools/sign-check.sh.
check-signing: setup
	@test -f dist/TarveloArquivador.exe || bash tools/release.sh
	$(OWN_NETWORK) bash tools/sign-check.sh

run: setup
	@test -f build/linux-release/build.ninja || cmake --preset linux-release
	cmake --build --preset linux-release --target tarvelo_program -j $(JOBS)
	./build/linux-release/archiver/tarvelo-arquivador --serve

clean:
	rm -rf build dist

# Thin front for CMake. `make test` and `make run` work on a fresh machine:
# both call `make deps`, which installs any missing Debian package (waiting
# for the package manager when another install is running).
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

DEB_PACKAGES := cmake g++ make libgtest-dev libgmock-dev nlohmann-json3-dev libncurses-dev libbenchmark-dev tmux clang libclang-rt-14-dev python3 \
  zlib1g-dev python3-matplotlib chromium python3-numpy mypy poppler-utils pkgconf samba libsmbclient-dev \
  smbclient

.PHONY: all deps configure build demo test run bench soak line line-short line-smb line-smb-short fuzz tsan report clean

FUZZ_SECONDS ?= 600

all: build

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  sh tools/apt-install.sh $$missing; \
	fi

# Configured every time, so that CMAKE_FLAGS (CI's -Werror) always hold,
# even over a build tree made without them.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What the demo needs and nothing more (no test binary), so that a first
# `make run` is quick.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target updater-sim mkimage sample_images

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: demo
	sh tools/run-demo.sh $(BUILD)

# The tool's own time per program run on each path, and a soak of 10,000 runs in one
# process (memory and handles before and after); the line report's time and
# peak memory at 10,000, 100,000 and 1,000,000 generated record lines; a
# lease from the pool on a real SMB server on loopback, in SMB3 and SMB1
# (skipped where no smbd can start). Then the readers per hour of gang
# presses of 1, 2, 4 and 8 readers on one hub, against the bus's floor.
bench: build
	$(BUILD)/bin/bench_program_run
	$(BUILD)/bin/soak_program_run
	python3 tests/report/bench_report.py
	python3 tests/smb/lease_bench.py --updater $(BUILD)/bin/updater-sim --samples samples \
	  --images $(BUILD)/samples --out $(BUILD)/lease-bench || [ $$? -eq 77 ]
	$(BUILD)/bin/bench_gang

# 10,000 ISP commands with random reader faults on the five transports: no
# serial given twice, the counter moved once per pass. Then 500 kills of the
# tool at random moments of its program runs, each followed by a fresh
# session: no serial in two readers, every one on record. Then 1,000 gang
# presses of 8 readers with faults per reader and 200 kills mid-press: no
# serial on two readers, every serial sent on record.
soak: build
	$(BUILD)/bin/serial_soak 10000
	python3 tests/kill/kill_soak.py --updater $(BUILD)/bin/updater-sim --samples samples \
	  --images $(BUILD)/samples --kills 500
	python3 tests/kill/gang_soak.py --updater $(BUILD)/bin/updater-sim --samples samples \
	  --images $(BUILD)/samples --presses 1000 --kills 200

# A line of 8 stations (8 updater-sim processes) on one serial pool, 300
# program runs each in blocks of 10, killed now and then mid-run and
# mid-lease: no serial twice across the line. It leaves the line's folder
# (pool/, S01/ .. S08/) in $(BUILD)/line; line-short (3 stations, 30 runs,
# also in make test) in $(BUILD)/line-short.
line: demo
	python3 tests/line/line_test.py --updater $(BUILD)/bin/updater-sim --samples samples \
	  --images $(BUILD)/samples --out $(BUILD)/line --stations 8 --runs 300 --block 10

# Its stations' clocks run at 3000 times the test's pace, so that make
# report's page spreads their runs over a working day.
line-short: demo
	python3 tests/line/line_test.py --updater $(BUILD)/bin/updater-sim --samples samples \
	  --images $(BUILD)/samples --out $(BUILD)/line-short --stations 3 --runs 30 --block 10 --pace 3000

# make line's 8 stations on a real SMB server (smbd on a free loopback port,
# tests/smb/smbd.py), in the dialect of Windows 98 and XP (NT1) and in SMB3,
# the server killed and started again now and then, mid-lease and mid-run;
# then a station's connection cut silently while it holds the pool's lock
# (network namespaces). line-smb-short (3 stations, 30 runs, both dialects)
# is also in make test, and in CI, where a server that cannot start fails it.
line-smb: demo
	for protocol in NT1 SMB3; do \
	  python3 tests/line/line_test.py --updater $(BUILD)/bin/updater-sim --samples samples \
	    --images $(BUILD)/samples --out $(BUILD)/line-smb-$$protocol --stations 8 --runs 300 --block 10 \
	    --smb --smb-protocol $$protocol --server-restarts 10 || exit 1; \
	done
	python3 tests/smb/silent_cut.py --updater $(BUILD)/bin/updater-sim --samples samples \
	  --images $(BUILD)/samples --out $(BUILD)/smb-cut || [ $$? -eq 77 ]

line-smb-short: demo
	for protocol in NT1 SMB3; do \
	  python3 tests/line/line_test.py --updater $(BUILD)/bin/updater-sim --samples samples \
	    --images $(BUILD)/samples --out $(BUILD)/line-smb-short-$$protocol --stations 3 --runs 30 --block 10 \
	    --smb --smb-protocol $$protocol --server-restarts 3 || exit 1; \
	done

# Every fuzz target with libFuzzer and the address and undefined-behaviour
# sanitizers, FUZZ_SECONDS each.
fuzz: deps
	sh tests/fuzz/run.sh $(FUZZ_SECONDS) $(BUILD)-fuzz

# The ASPI transport's completion runs on a thread of its own, and a gang
# press's readers each on theirs: their tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build $(BUILD)-tsan -j $(JOBS) --target test_devicelink test_sim test_discovery test_scenarios
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 ./bin/test_devicelink --gtest_filter='*Aspi*'
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 ./bin/test_sim --gtest_filter='*Aspi*:Hub*'
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 ./bin/test_discovery --gtest_filter='*Aspi*'
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1 ./bin/test_scenarios --gtest_filter='*Gang*'

# The line at a glance: the short simulated line's records and its pool's
# ledger as one page, $(BUILD)/report.html; the same figures on the terminal.
report: deps line-short
	tools/line-report --pool $(BUILD)/line-short/pool -o $(BUILD)/report.html $(BUILD)/line-short/S*/HISTORY.CSV
	@echo "report: $(BUILD)/report.html"

# Every build folder: the tests', the Windows program's (with its Wine
# prefixes), the sanitizers', the fuzzer's and CI's second Windows build
# (build-*), wherever BUILD and WINDOWS_BUILD point.
clean:
	rm -rf $(sort $(BUILD) $(BUILD)-tsan $(BUILD)-fuzz $(WINDOWS_BUILD) build) build-*

include Makefile.windows

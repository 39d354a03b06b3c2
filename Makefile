# Thin wrapper over CMake. `./quorl-dev test` and `./quorl-dev run` install what is missing (make
# included) and call `make test` and `make run`, on a fresh Debian 12 machine.
BUILD_DIR   ?= build
BENCH_DIR   ?= build-release
JOBS        ?= $(shell nproc)
BUILD_NUMBER ?=
FUZZ_DIR    ?= build-fuzz
FUZZ_SECONDS ?= 60
TSAN_DIR    ?= build-tsan
PACKAGE_DIR ?= build-package

.PHONY: deps deps-build deps-package package package-test configure configure-release build test soak bench run screenshots fuzz tsan clean

# What the tests need besides the build (deps), or only what building the programs needs.
deps:
	@scripts/install-deps test
deps-build:
	@scripts/install-deps build
deps-package:
	@scripts/install-deps package

# $(BUILD_DIR): optimised, with AddressSanitizer and UndefinedBehaviorSanitizer and debug
# information. $(BENCH_DIR): the build users run (optimised, hardened, no sanitizer).
configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORL_SANITIZE=ON \
	    -DQUORL_BUILD_NUMBER=$(BUILD_NUMBER) >/dev/null

CONFIGURE_RELEASE = cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_SANITIZE=OFF \
	    -DQUORL_BUILD_NUMBER=$(BUILD_NUMBER) >/dev/null
configure-release: deps
	@$(CONFIGURE_RELEASE)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test, first in the sanitizer build, then in the release build, then the threaded tests
# under ThreadSanitizer; each runs even when one before failed, and the target fails when any did.
test: build configure-release
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/prepare-tests
	@status=0; \
	 echo "== tests: $(BUILD_DIR) (optimised, sanitizers)"; \
	 (cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300) || status=1; \
	 echo "== tests: $(BENCH_DIR) (release)"; \
	 (cd $(BENCH_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300) || status=1; \
	 echo "== tests: $(TSAN_DIR) (ThreadSanitizer)"; \
	 $(MAKE) --no-print-directory tsan || status=1; \
	 echo "== tests: the Debian package"; \
	 $(MAKE) --no-print-directory package-test || status=1; \
	 exit $$status

# Kills a saving process at random moments SOAK_CYCLES times and checks the workspace after each.
SOAK_CYCLES ?= 1000
soak: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target test_workspace
	@QT_QPA_PLATFORM=offscreen QUORL_SOAK_CYCLES=$(SOAK_CYCLES) $(BUILD_DIR)/test_workspace \
	    --gtest_brief=1 --gtest_filter='StorageTest.KilledAtRandomMomentsKeepsTheLastAcknowledgedSave'

bench: deps
	@$(CONFIGURE_RELEASE)
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/run-benchmarks $(BENCH_DIR)

# Only the two programs and what they are built from: no test or benchmark packages, no tests.
run: deps-build
	@$(CONFIGURE_RELEASE)
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target quorl-terminal quorl
	@if [ -x $(BENCH_DIR)/quorl-terminal ]; then $(BENCH_DIR)/quorl-terminal; \
	 else $(BENCH_DIR)/quorl --help; fi

# The Debian package of both programs, $(PACKAGE_DIR)/quorl-terminal_VERSION_ARCH.deb: an optimised,
# hardened build of the two programs (no tests) and CPack's DEB generator.
package: deps-package
	@cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_SANITIZE=OFF -DQUORL_TESTS=OFF \
	    -DQUORL_BUILD_NUMBER=$(BUILD_NUMBER) >/dev/null
	@cmake --build $(PACKAGE_DIR) -j $(JOBS) --target quorl-terminal quorl quorl_manuals
	@rm -f $(PACKAGE_DIR)/quorl-terminal_*.deb
	@cd $(PACKAGE_DIR) && cpack -G DEB >/dev/null
	@ls $(PACKAGE_DIR)/quorl-terminal_*.deb

# The package as Debian's tools see it (lintian, AppStream, desktop entry, hardening), then
# installed with apt-get into a throw-away Debian root without the build's packages, where both
# programs are started. The base root and apt's downloads are kept in $(PACKAGE_DIR)/fresh-root.
package-test: deps package
	@bash tests/package/check_package.sh $(PACKAGE_DIR)/quorl-terminal_*.deb
	@bash tests/package/install_in_fresh_root.sh $(PACKAGE_DIR)/quorl-terminal_*.deb $(PACKAGE_DIR)/fresh-root

# Pictures of the control kit and of the window's states in both themes, for review:
# $(BUILD_DIR)/screenshots/kit-*.png and window-*.png
screenshots: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target test_ui
	@mkdir -p $(BUILD_DIR)/screenshots
	@QT_QPA_PLATFORM=offscreen QUORL_SCREENSHOT_DIR=$(abspath $(BUILD_DIR))/screenshots \
	    $(BUILD_DIR)/test_ui --gtest_filter='*Gallery*.*' --gtest_brief=1
	@ls $(BUILD_DIR)/screenshots/*.png

# libFuzzer targets built with clang into their own folder, each run FUZZ_SECONDS seconds.
fuzz: deps
	@scripts/install-fuzz-deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
	    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQUORL_SANITIZE=ON -DQUORL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all
	@scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

# The threaded tests (serial transport and port list, storage, SSH tunnel) under ThreadSanitizer,
# each test in a process of its own, as ctest runs them. Qt starts a child process with a vfork-style clone that
# runs in the parent's memory until its exec, which leaves the checker's own state unreliable for
# the rest of that process: a test that starts a child (the lock test's helper, the `quorl`
# command) would bring false reports on the tests after it in the same process. The crash test
# (hundreds of children) is left to the other sanitizers. A failing test's output is shown.
# Of test_session, the automation's tests (repeats, sequences, the answers' search thread) but the
# one that starts `quorl sim`. Of test_ssh, the tunnel against its sshd (which the fixture starts
# with fork, before any thread of the test) and its serving thread, floods included, but those
# that start a tool with QProcess after the tunnel's threads run (ssh-agent, ssh-keygen), and the
# one whose unreachable gateway sends Qt's socket through its proxy-lookup thread (libproxy and
# Qt's hand-over there are not built with the checker).
TSAN_TESTS = test_serial test_workspace test_session test_ssh
TSAN_SESSION_SUITES = ^(Repeat|Sequence|Answers|AutomaticRows)\.
TSAN_SSH_SUITES = ^(SshTunnelTest|SshTunnelFlowTest|SshKeyboardInteractiveTest)\.
TSAN_CRASH_TEST = StorageTest.KilledAtRandomMomentsKeepsTheLastAcknowledgedSave
TSAN_CHILD_TESTS = Answers.AReplyFrameOfTheSimulatorIsAnsweredByItsCommand \
	SshTunnelTest.AgentLogsInWithoutAKeyFileOrWithoutItsPassphrase \
	SshTunnelTest.GatewayInTheUsersKnownHostsIsTrustedAndNeitherFileWritten \
	SshTunnelTest.KeyDifferingFromTheUsersKnownHostsIsRefused \
	SshTunnelTest.CloseWhileTheGatewayConnectionIsPendingEndsIdle
tsan: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORL_SANITIZE=OFF -DQUORL_TSAN=ON >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	@export QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp"; \
	 log=$$(mktemp); ran=0; failed=0; \
	 for binary in $(TSAN_TESTS); do \
	   keep=.; [ "$$binary" = test_session ] && keep='$(TSAN_SESSION_SUITES)'; \
	   [ "$$binary" = test_ssh ] && keep='$(TSAN_SSH_SUITES)'; \
	   for test in $$($(TSAN_DIR)/$$binary --gtest_list_tests | awk '/^[^ ]/ { s = $$1 } /^  / { print s $$1 }' | grep -E "$$keep"); do \
	     case " $(TSAN_CRASH_TEST) $(TSAN_CHILD_TESTS) " in *" $$test "*) continue;; esac; \
	     ran=$$((ran + 1)); \
	     if ! $(TSAN_DIR)/$$binary --gtest_brief=1 --gtest_filter="$$test" >"$$log" 2>&1; then \
	       failed=$$((failed + 1)); echo "tsan: $$binary $$test failed:"; cat "$$log"; \
	     fi; \
	   done; \
	 done; \
	 rm -f "$$log"; echo "tsan: $$ran tests, $$failed failed"; [ $$ran -gt 0 ] && [ $$failed -eq 0 ]

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(TSAN_DIR)

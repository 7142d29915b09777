# The two commands a newcomer needs:
#   make run   install what is missing, build the release, start Pellox
#   make test  install what is missing, build and run every test once, on
#              optimised code with sanitizers (ASan + UBSan) and assertions;
#              beside that suite build the release (the application and its
#              helpers), then run its smoke set: the real binary starts and
#              installs, whole turns end to end
.PHONY: run test deps

# One test job per core; TEST_JOBS=16 make test runs more (most tests wait on
# child processes), at the price of timing-sensitive process tests under load.
TEST_JOBS ?= $$(nproc)

deps:
	./scripts/install-deps.sh

run: deps
	cmake --preset release
	cmake --build --preset release --target pellox
	@# Chromium refuses its sandbox to root, as every machine of this project
	@# runs; the application itself never turns it off.
	if [ "$$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi; ./build/release/pellox

test: deps
	cmake --preset dev
	cmake --build --preset dev
	cmake --preset release
	@# The release builds beside the sanitizer suite, at the lowest priority:
	@# the suite's tests spend much of their time waiting on child processes
	@# and timers, and the compiler takes the cores they leave idle. Its
	@# output is shown after the suite's.
	nice -n 19 cmake --build --preset release-smoke >build/release/smoke-build.log 2>&1 & build=$$!; \
	./scripts/test-env.sh ctest --preset dev -j "$(TEST_JOBS)"; suite=$$?; \
	wait $$build; built=$$?; cat build/release/smoke-build.log; \
	[ $$suite -eq 0 ] && [ $$built -eq 0 ]
	./scripts/test-env.sh ctest --preset release-smoke -j "$(TEST_JOBS)"

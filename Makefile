# The two commands a newcomer needs:
#   make run   install what is missing, build the release, start Pellox
#   make test  install what is missing, build and run every test once, on
#              optimised code with sanitizers (ASan + UBSan) and assertions;
#              then build the release (the application and its helpers) and
#              run its smoke set: the real binary starts, whole turns end to end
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
	./scripts/test-env.sh ctest --preset dev -j "$(TEST_JOBS)"
	cmake --preset release
	cmake --build --preset release-smoke
	./scripts/test-env.sh ctest --preset release-smoke -j "$(TEST_JOBS)"

# The two commands a newcomer needs:
#   make run   install what is missing, build the release, start Pellox
#   make test  install what is missing, build and run every test twice: with
#              sanitizers (ASan + UBSan) and on the optimised release build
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
	cmake --build --preset release
	./scripts/test-env.sh ctest --preset release -j "$(TEST_JOBS)"

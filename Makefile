# The two commands a newcomer needs:
#   make run   install what is missing, build the release, start Pellox
#   make test  install what is missing, build and run every test twice: with
#              sanitizers (ASan + UBSan) and on the optimised release build
.PHONY: run test deps

# Tests mostly wait on child processes (browsers, kernels, git, servers):
# more of them than cores keeps the cores busy.
TEST_JOBS ?= $$(( $$(nproc) * 2 ))

deps:
	./scripts/install-deps.sh

run: deps
	cmake --preset release
	cmake --build --preset release --target pellox
	./build/release/pellox

test: deps
	cmake --preset dev
	cmake --build --preset dev
	./scripts/test-env.sh ctest --preset dev -j "$(TEST_JOBS)"
	cmake --preset release
	cmake --build --preset release
	./scripts/test-env.sh ctest --preset release -j "$(TEST_JOBS)"

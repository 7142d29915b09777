# The two commands a newcomer needs:
#   make run   install what is missing, build the release, start Pellox
#   make test  install what is missing, build with sanitizers, run every test
.PHONY: run test deps

deps:
	./scripts/install-deps.sh

run: deps
	cmake --preset release
	cmake --build --preset release --target pellox
	./build/release/pellox

test: deps
	cmake --preset dev
	cmake --build --preset dev
	./scripts/test-env.sh ctest --preset dev -j "$$(nproc)"

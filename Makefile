# Convenience wrappers over the scripts; see README.md.
.PHONY: all build run test bench clean
all: build
build:
	bash scripts/install-deps.sh
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build -j2
run:
	scripts/run.sh
test:
	scripts/test.sh
bench:
	scripts/bench.sh
clean:
	rm -rf build build-release

# make run   installs what is missing, builds the board (Release) and starts it
# make test  installs what is missing, builds and runs every test (all labels), then the
#            unit and threaded tests again under AddressSanitizer/UBSan and ThreadSanitizer,
#            then short runs of the libFuzzer targets built with clang

.PHONY: run test build deps bench clean

deps:
	@scripts/ensure-packages.sh

build: deps
	cmake --preset release
	cmake --build --preset release

run: build
	scripts/run.sh build/release/app/soundboard

test: build
	ctest --preset release
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz

bench: build
	bench/run-all.sh build/release

# make package  builds the board (Release) and makes its Debian package in build/release
.PHONY: package
package: build
	cmake --build --preset release --target package

clean:
	rm -rf build

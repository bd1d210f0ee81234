# make run   installs what is missing, builds the board alone (Release) and starts it
# make check checks the formatting, builds (Release) what the unit and threaded tests need and
#            runs them: the quick loop while editing
# make test  installs what is missing, checks the formatting, builds and runs every test (all
#            labels), then the unit tests again under AddressSanitizer/UBSan and the threaded
#            ones under ThreadSanitizer, each preset building only what its tests run, then short
#            runs of the libFuzzer targets built with clang, and last the Windows build's tests
#            under Wine (the Qt-free ones always; the board's when Qt for Windows is in the cache)
# make windows  cross-builds the board for Windows into build/windows (soundboard.exe and the
#            portable soundboard-windows.zip), building the C libraries and Qt for Windows once
#            into /var/cache/soundboard-windows

.PHONY: run check test build configure deps format bench clean windows windows-test

deps:
	@scripts/ensure-packages.sh

# Each preset's tree is configured once; afterwards ninja configures it again by itself when a
# CMakeLists.txt changes.
build/%/build.ninja: | deps
	cmake --preset $*

configure: deps build/release/build.ninja

build: configure
	cmake --build --preset release

format: deps
	scripts/check-format.sh

check: format configure
	cmake --build --preset release --target unit_tests threads_tests
	ctest --preset check

run: configure
	cmake --build --preset release --target soundboard
	scripts/run.sh build/release/app/soundboard

test: format build build/asan/build.ninja build/tsan/build.ninja build/fuzz/build.ninja
	ctest --preset release
	cmake --build --preset asan
	ctest --preset asan
	cmake --build --preset tsan
	ctest --preset tsan
	cmake --build --preset fuzz
	ctest --preset fuzz
	scripts/windows/test.sh

windows: deps
	scripts/windows/build.sh

windows-test: deps
	scripts/windows/test.sh

bench: build
	bench/run-all.sh build/release

# make package  builds the board (Release) and makes its Debian package in build/release
.PHONY: package
package: build
	cmake --build --preset release --target package

clean:
	rm -rf build

# Thin wrapper over CMake.
BUILD ?= build
SAN_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
CLANG_BUILD ?= build-clang
ARM_BUILD ?= build-aarch64
WIN_BUILD ?= build-windows
PACKAGE_BUILD ?= build-package
ARM_SYSROOT ?= /usr/aarch64-linux-gnu
ARM_CLANG ?= OFF
ARM_GCONV = $(abspath $(ARM_BUILD))/target-gconv
# The comparison of the two builds runs without the target's converter
# modules, as a minimal system would: the messages come out of the tool's
# own table. The suite has them (KORDANIX_AARCH64_GCONV), for the tests of
# single-byte locales.
ARM_LAUNCHER = qemu-aarch64 -L $(ARM_SYSROOT)
# Tests that qemu-aarch64 cannot run, and why:
# - SignalDuringWait/RTMAX: qemu-user keeps the top two real-time signals
#   (63, 64) for itself, so the emulated test program's kill(tool, SIGRTMAX)
#   fails with EINVAL before the tool is reached. RTMIN and RTMIN+3 still run.
ARM_EXCLUDED = SignalDuringWait\.[A-Za-z]*/RTMAX( |$$)

.PHONY: all build build-tests demo test test-linux test-sanitize test-tsan test-clang test-arm windows test-windows \
  package package-deb package-zip test-package clean

all: build

# The tool and the example alone, installing what building them needs when
# it is missing (.ci/install-build: no test tool). The tests are left out
# of $(BUILD) until build-tests (or a test target) puts them back.
build:
	.ci/install-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORDANIX_TESTS=OFF
	cmake --build $(BUILD) -j 2

# The tool with its tests, installing the test tools first (.ci/install-base).
build-tests:
	.ci/install-base
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORDANIX_TESTS=ON
	cmake --build $(BUILD) -j 2

# Runs all three modes on the bundled example recording in $(BUILD)/demo,
# statistics mode also with a summary and a plot; builds only the tool and
# the example, after installing what building them needs (.ci/install-build).
demo:
	.ci/install-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORDANIX_TESTS=OFF
	cmake --build $(BUILD) -j 2 --target kordanix make_example
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	$(BUILD)/make_example $(BUILD)/demo/example.raw
	cd $(BUILD)/demo && ../kordanix example.raw kept.raw
	cd $(BUILD)/demo && ../kordanix example.raw kept.raw marks.raw
	cd $(BUILD)/demo && ../kordanix --summary summary.json --plot plot.svg --rate 1000 example.raw kept.raw marks.raw 8 16
	cd $(BUILD)/demo && ../kordanix example.raw kept.raw marks.raw 8 16
	@echo; echo "== $(BUILD)/demo/stat.txt (the mean window: summary.json, plot.svg)"; cat $(BUILD)/demo/stat.txt

# Every suite, installing what is missing first: the Linux build with g++,
# the same under AddressSanitizer and UBSan, under ThreadSanitizer, with
# clang++, the aarch64 build under qemu-aarch64, the Debian package, and
# kordanix.exe under Wine.
test:
	.ci/install-base
	$(MAKE) test-linux
	$(MAKE) test-sanitize
	$(MAKE) test-tsan
	$(MAKE) test-clang
	$(MAKE) test-arm
	$(MAKE) test-package
	$(MAKE) test-windows

# The Linux suite alone, for day-to-day work. It has the tests of the
# study recipes in docs/studies.md, which need Slurm, MUNGE and GNU parallel
# (.ci/install-study installs them when missing).
test-linux: build-tests
	.ci/install-study
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j 2

test-sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORDANIX_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j 2
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j 2

# The whole suite under ThreadSanitizer, the end-to-end tests with
# statistics mode's worker in every run: a race report ends the tool (or
# the test program) at once with status 66, which fails the test.
test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORDANIX_TSAN=ON
	cmake --build $(TSAN_BUILD) -j 2
	TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir $(TSAN_BUILD) --output-on-failure -j 2

# The whole suite built with clang++ (.ci/install-arm installs it if missing).
test-clang:
	.ci/install-arm
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD) -j 2
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j 2

# The aarch64 cross build, GoogleTest built from source for it; the whole
# suite runs under qemu-aarch64, the tool that the end-to-end tests start
# too. First the tool is checked against an x86-64 build of it: the same
# files, byte for byte, on the example and on random recordings. With
# ARM_CLANG=ON (and another ARM_BUILD) clang++ builds for aarch64 instead.
test-arm:
	.ci/install-arm $(ARM_GCONV)
	cmake -S . -B $(ARM_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DKORDANIX_GTEST_SOURCE=/usr/src/googletest -DKORDANIX_AARCH64_SYSROOT=$(ARM_SYSROOT) \
	  -DKORDANIX_AARCH64_GCONV=$(ARM_GCONV) -DKORDANIX_AARCH64_CLANG=$(ARM_CLANG)
	cmake --build $(ARM_BUILD) -j 2
	cmake -S . -B $(ARM_BUILD)/host -DCMAKE_BUILD_TYPE=Release -DKORDANIX_TESTS=OFF
	cmake --build $(ARM_BUILD)/host -j 2
	c++ -std=c++20 -O2 -Wall -Wextra -Werror -o $(ARM_BUILD)/host/random_recording tests/random_recording.cpp
	tests/compare_builds.sh $(ARM_BUILD)/host/kordanix $(ARM_BUILD)/host/make_example \
	  $(ARM_BUILD)/host/random_recording $(ARM_BUILD)/kordanix $(ARM_LAUNCHER)
	@echo "Left out under qemu-aarch64 (see ARM_EXCLUDED in the Makefile): $(ARM_EXCLUDED)"
	ctest --test-dir $(ARM_BUILD) --output-on-failure -j 2 -E '$(ARM_EXCLUDED)'

# kordanix.exe for 64-bit Windows, cross-built with mingw-w64.
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKORDANIX_GTEST_SOURCE=/usr/src/googletest
	cmake --build $(WIN_BUILD) -j 2

# Installs mingw-w64, Wine and the locales when missing, builds both and
# runs the end-to-end tests against kordanix.exe under Wine.
test-windows:
	BUILD=$(BUILD) WIN_BUILD=$(WIN_BUILD) .ci/test-windows

# The packages, made by CPack (cmake/package.cmake) from Release builds of
# the tool alone: $(PACKAGE_BUILD)/kordanix_VERSION_ARCH.deb (the tool, its
# manual page, the docs, the copyright and the changelog) and
# $(WIN_BUILD)/kordanix-VERSION-windows-x86_64.zip (kordanix.exe and the
# docs). .ci/install-package installs what making them needs.
package: package-deb package-zip

package-deb:
	.ci/install-package
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DKORDANIX_TESTS=OFF
	cmake --build $(PACKAGE_BUILD) -j 2
	cd $(PACKAGE_BUILD) && cpack

package-zip:
	.ci/install-package zip
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j 2
	cd $(WIN_BUILD) && cpack

# The Debian package checked as a lab would get it: lintian finds no error
# in it, and the tool unpacked from it (dpkg-deb -x) runs the demo's
# commands on the example, writing what the build's own tool writes.
test-package: package-deb
	.ci/test-package $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(CLANG_BUILD) $(ARM_BUILD) $(WIN_BUILD) $(PACKAGE_BUILD)

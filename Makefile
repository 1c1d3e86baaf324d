# Thin wrapper over CMake.
BUILD ?= build
SAN_BUILD ?= build-sanitize
WIN_BUILD ?= build-windows

.PHONY: all build demo test test-sanitize windows test-windows clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j 2

# Runs all three modes on the bundled example recording in $(BUILD)/demo;
# builds only the tool and the example.
demo:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j 2 --target kordanix make_example
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	$(BUILD)/make_example $(BUILD)/demo/example.raw
	cd $(BUILD)/demo && ../kordanix example.raw kept.raw
	cd $(BUILD)/demo && ../kordanix example.raw kept.raw marks.raw
	cd $(BUILD)/demo && ../kordanix example.raw kept.raw marks.raw 8 16
	@echo; echo "== $(BUILD)/demo/stat.txt"; cat $(BUILD)/demo/stat.txt

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j 2

test-sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORDANIX_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j 2
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j 2

# kordanix.exe for 64-bit Windows, cross-built with mingw-w64.
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j 2

# Installs mingw-w64, Wine and the locales when missing, builds both and
# runs the end-to-end tests against kordanix.exe under Wine.
test-windows:
	BUILD=$(BUILD) WIN_BUILD=$(WIN_BUILD) .ci/test-windows

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WIN_BUILD)

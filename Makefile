# Thin wrapper around CMake for the two everyday jobs:
#   make demo   build, then rebuild a copy of a bundled sample texture
#   make test   build, then run every test
# Both first install any missing Debian packages (scripts/install-deps).

BUILD ?= build
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
SAMPLE ?= samples/sign_alpha.ace

.PHONY: deps configure demo test bench clean

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

demo: configure
	cmake --build $(BUILD) --target dideroz -j $(JOBS)
	@mkdir -p $(BUILD)/demo
	@rm -f $(BUILD)/demo/$(notdir $(SAMPLE))
	@cp $(SAMPLE) $(BUILD)/demo/
	@echo "Rebuilding the mips of a copy of $(SAMPLE):"
	@ls -l $(BUILD)/demo/$(notdir $(SAMPLE)) | awk '{print "  before: " $$5 " bytes"}'
	env -u DISPLAY -u WAYLAND_DISPLAY $(BUILD)/bin/dideroz $(BUILD)/demo/$(notdir $(SAMPLE))
	@ls -l $(BUILD)/demo/$(notdir $(SAMPLE)) | awk '{print "  after:  " $$5 " bytes"}'

test: configure
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) --target rebuild_bench rebuild_peak_memory -j $(JOBS)
	$(BUILD)/bench/rebuild_bench
	$(BUILD)/bench/rebuild_peak_memory 8 1

clean:
	rm -rf $(BUILD)

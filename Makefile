# Thin wrapper around CMake for the two everyday jobs:
#   make demo   build, then rebuild a copy of a bundled sample texture
#   make test   build, then run every test
# Both first install any missing Debian packages (scripts/install-deps; on a
# system without make, `sh bootstrap` does that first).
# For Windows, cross-built with MinGW-w64 and tested under Wine:
#   make windows        build build-windows/bin/dideroz.exe and the core's tests
#   make windows-test   run them under Wine (the windows' own on Xvfb), and the command
#                       line against the Linux build
#   make windows-zip    build-windows/dideroz-<version>-windows-x64.zip, for Windows users
# For packagers:
#   make install [PREFIX=/usr/local] [DESTDIR=]   install the build
#   make deb                                      build the Debian package

BUILD ?= build
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
SAMPLE ?= samples/sign_alpha.ace
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps configure build demo test bench install deb clean windows windows-test windows-zip

WINDOWS_BUILD ?= build-windows
WINE ?= /usr/lib/wine/wine64
# A private Wine prefix inside the build folder; no display, no Wine chatter.
WINE_ENV = env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wine \
  WINEDEBUG=-all WINE=$(WINE)
# The Linux executable the Windows one is compared with.
LINUX_DIDEROZ = $(BUILD)/bin/dideroz

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: configure
	cmake --build $(BUILD) --target dideroz -j $(JOBS)
	@mkdir -p $(BUILD)/demo
	@rm -f $(BUILD)/demo/$(notdir $(SAMPLE))
	@cp $(SAMPLE) $(BUILD)/demo/
	@echo "Rebuilding the mips of a copy of $(SAMPLE):"
	@ls -l $(BUILD)/demo/$(notdir $(SAMPLE)) | awk '{print "  before: " $$5 " bytes"}'
	env -u DISPLAY -u WAYLAND_DISPLAY $(BUILD)/bin/dideroz $(BUILD)/demo/$(notdir $(SAMPLE))
	@ls -l $(BUILD)/demo/$(notdir $(SAMPLE)) | awk '{print "  after:  " $$5 " bytes"}'

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) --target rebuild_bench rebuild_peak_memory -j $(JOBS)
	$(BUILD)/bench/rebuild_bench
	$(BUILD)/bench/rebuild_peak_memory 8 1

windows:
	@scripts/install-deps --windows
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DDIDEROZ_GUI=OFF -DDIDEROZ_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows configure
	cmake --build $(BUILD) --target dideroz -j $(JOBS)
	@# One server for the whole step, kept a minute past its last client: a
	@# client that starts while an idle server is shutting down fails.
	mkdir -p $(WINDOWS_BUILD)/wine
	$(WINE_ENV) $(dir $(WINE))wineserver -p60 || true
	@# The prefix's first start sets it up; once, before the tests run side by side.
	$(WINE_ENV) $(WINE) cmd /c exit >/dev/null 2>&1
	@# The native windows' tests on a virtual display of their own.
	$(WINE_ENV) sh tests/gui_win32/with_display.sh \
	  ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)
	$(WINE_ENV) sh tests/cli/windows_cli_table.sh $(LINUX_DIDEROZ) \
	  $(WINDOWS_BUILD)/bin/dideroz.exe samples
	$(WINE_ENV) $(dir $(WINE))wineserver -k || true

# The zip is made by the build, which knows the version.
windows-zip: windows
	cmake --build $(WINDOWS_BUILD) --target windows_zip

# Installs what the build made; run `make build` first when installing as
# another user (sudo), so that the build folder stays yours. Without a
# DESTDIR the file-type and desktop-entry caches are brought up to date,
# where their tools are.
install:
	@[ -f $(BUILD)/build.ninja ] || $(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@if [ -z "$(DESTDIR)" ]; then \
	  share="$(PREFIX)/share"; \
	  if command -v update-mime-database >/dev/null && [ -d "$$share/mime/packages" ]; then \
	    update-mime-database "$$share/mime"; fi; \
	  if command -v update-desktop-database >/dev/null && [ -d "$$share/applications" ]; then \
	    update-desktop-database -q "$$share/applications"; fi; \
	fi

deb: build
	rm -f $(BUILD)/dideroz_*.deb
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/dideroz_*.deb

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)

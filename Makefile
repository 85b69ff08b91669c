# Qado: `make run` builds and starts the program, `make test` installs what is missing, builds and runs every test.
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
RELEASE_BUILD := build/release
TSAN_BUILD := build/tsan

# `make install` / `make uninstall`: for the current user, after the XDG layout. PREFIX and DESTDIR
# move it (a package build or a test); INSTALL_FROM installs another executable instead of
# building the release one.
PREFIX ?= $(HOME)/.local
DESTDIR ?=
APP_ID := com.velmor.qado
INSTALL_FROM ?= $(RELEASE_BUILD)/qado
INSTALLED_BIN := $(DESTDIR)$(PREFIX)/bin/qado
INSTALLED_ENTRY := $(DESTDIR)$(PREFIX)/share/applications/$(APP_ID).desktop
INSTALLED_ICON := $(DESTDIR)$(PREFIX)/share/icons/hicolor/256x256/apps/$(APP_ID).png
# The start-at-log-on entry the program writes at its first start, in the user's configuration.
AUTOSTART_ENTRY := $(or $(XDG_CONFIG_HOME),$(HOME)/.config)/autostart/$(APP_ID).desktop

.PHONY: all deps build run test tsan bench fuzz format clean install uninstall

all: build

deps:
	./scripts/deps.sh

$(RELEASE_BUILD)/CMakeCache.txt:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQADO_BUILD_TESTS=OFF

build: deps $(RELEASE_BUILD)/CMakeCache.txt
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

run: build
	@if [ -x $(RELEASE_BUILD)/qado ]; then exec $(RELEASE_BUILD)/qado; \
	else echo "qado: the build did not produce $(RELEASE_BUILD)/qado"; exit 1; fi

test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQADO_SANITIZE=ON -DQADO_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) tsan

# The unit suites (the in-memory desktop included) and the X11 services' suites under
# ThreadSanitizer, in a build of their own. The page suites run in a browser and the whole-program
# suites drive the built program through WebKit's processes: neither is run here. The X11 suites
# that show web views stay out as well (and the contract suite's web-view cases): WebKitGTK and
# JavaScriptCore are not built for the sanitizer, and their threads' own locking is invisible to it
# (every run reports there).
TSAN_SKIP := x11_web_windows_test|x11_work_area_test|x11_toast_test|x11_toast_scale_test|x11_theme_test
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQADO_TSAN=ON -DQADO_WERROR=ON \
	  -DQADO_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -L 'unit|contract|x11' -E '$(TSAN_SKIP)'

bench: build
	@for b in $(RELEASE_BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQADO_FUZZ=ON -DQADO_BUILD_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS)

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build

# The entry names the path the program runs from once installed, without DESTDIR.
install: $(if $(filter $(RELEASE_BUILD)/qado,$(INSTALL_FROM)),build)
	install -D -m 755 "$(INSTALL_FROM)" "$(INSTALLED_BIN)"
	install -D -m 644 dist/assets/logo.png "$(INSTALLED_ICON)"
	install -d "$(dir $(INSTALLED_ENTRY))"
	printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Qado' \
	  'Exec="$(PREFIX)/bin/qado"' 'Icon=$(APP_ID)' 'Terminal=false' \
	  'Categories=Utility;' 'StartupNotify=false' > "$(INSTALLED_ENTRY)"

# The autostart entry goes too, but only when it starts the executable removed here (plain or
# quoted, with any arguments): one written by another copy of the program stays.
uninstall:
	rm -f "$(INSTALLED_BIN)" "$(INSTALLED_ENTRY)" "$(INSTALLED_ICON)"
	@if [ -f "$(AUTOSTART_ENTRY)" ] && awk -v bin='$(INSTALLED_BIN)' \
	  'BEGIN { p = "Exec=" bin; q = "Exec=\"" bin "\"" } \
	   $$0 == p || index($$0, p " ") == 1 || $$0 == q || index($$0, q " ") == 1 { found = 1 } \
	   END { exit !found }' "$(AUTOSTART_ENTRY)"; then \
	  rm -f "$(AUTOSTART_ENTRY)"; echo "removed $(AUTOSTART_ENTRY)"; fi

# Set-up, build, run and test. Everything comes from the distribution's packages.
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Ninja when it is there, decided when a build folder is first configured: the deps step
# may install it after this Makefile was read, and a configured folder keeps its generator.
GEN = $$(test -f $(1)/CMakeCache.txt || ! command -v ninja >/dev/null 2>&1 || echo -G Ninja)
FUZZ_SECONDS ?= 60

.PHONY: all build run test deps test-deps deb-deps bench fuzz install uninstall deb po clean

all: build

deps:
	@scripts/deps

test-deps:
	@scripts/deps --test

deb-deps:
	@scripts/deps --deb

build: deps
	@# the prefix is compiled in: the programs look for their message catalogs under it
	@cmake -S . -B build $(call GEN,build) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build build --target tenants tenants-file tenants-paper translations -j $(JOBS)

run: build
	@./build/tenants

test: test-deps
	@cmake -S . -B build-test $(call GEN,build-test) -DCMAKE_BUILD_TYPE=Debug \
	  -DTENANTS_TESTS=ON -DTENANTS_SANITIZE=ON -DTENANTS_WERROR=ON >/dev/null
	@cmake --build build-test -j $(JOBS)
	@cd build-test && ctest --output-on-failure -j $(JOBS)

bench: test-deps
	@cmake -S . -B build-bench $(call GEN,build-bench) -DCMAKE_BUILD_TYPE=Release -DTENANTS_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@./build-bench/bench/bench_table

fuzz: test-deps
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++"; exit 1; }
	@CXX=clang++ cmake -S . -B build-fuzz $(call GEN,build-fuzz) -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENANTS_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@# New inputs go to build-fuzz/corpus; the committed seeds in fuzz/corpus are only read.
	@for t in build-fuzz/fuzz/*_fuzz; do \
	  n=$$(basename $$t); mkdir -p build-fuzz/corpus/$$n fuzz/corpus/$$n; \
	  echo "== $$n for $(FUZZ_SECONDS) s"; \
	  $$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/$$n- \
	    build-fuzz/corpus/$$n fuzz/corpus/$$n || exit 1; \
	done

# Everything the install rules name (programs, manual pages, documents, desktop entry). What
# went where is build/install_manifest.txt, which uninstall reads: give it the same DESTDIR.
install: build
	@cmake --build build -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

uninstall:
	@DESTDIR=$(DESTDIR) cmake -DMANIFEST=$(CURDIR)/build/install_manifest.txt -P packaging/uninstall.cmake

# The Debian package (CPack's DEB generator, from the same install rules), built with all of
# Debian's hardening flags into build-deb/, then checked by lintian when it is there.
deb: deb-deps
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all && \
	  cmake -S . -B build-deb $(call GEN,build-deb) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build build-deb -j $(JOBS)
	@cd build-deb && cpack -G DEB >/dev/null
	@deb=$$(ls build-deb/tenants_*.deb) && dpkg-deb --field "$$deb" && echo "made $$deb" && \
	  if command -v lintian >/dev/null; then lintian --info "$$deb" || exit 1; fi

# The message catalogs brought up to the sources (po/LANG.po for each language of po/LINGUAS):
# new messages arrive untranslated, changed ones fuzzy. The template is build/po/tenants.pot.
po: deps
	@po/update-po.sh . build/po/tenants.pot --merge

clean:
	rm -rf build build-test build-bench build-fuzz build-deb

# Entry points; see README.md.
#   make demo    install what is missing, build, run on a simulated device
#   make test    install what is missing, build, run every test (in the package's build and
#                the sanitizer builds), check and try the package
#   make test-plain   the tests in the plain build (build/), incrementally
#   make check-translations   every text has its finished translation (tools/check-translations.sh;
#                             --update refreshes translations/*.ts after texts change)
#   make bench   release build, run the benchmarks
#   make package       the Debian source and binary packages (build/package/)
#   make screenshot    docs/screenshot.png: the window receiving from the simulated device
#   make fuzz    clang build of fuzz/, each target FUZZ_SECONDS (60) long; renews fuzz/corpus
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_GEN := -G Ninja
# Warnings are errors in every build of ours; the package's build leaves them warnings.
WERROR := -DKONSOLA_WERROR=ON

.PHONY: all deps build-deps build xwindow test check-translations test-plain test-asan test-tsan test-package bench fuzz demo package screenshot format format-check clean

all: build

deps:
	bash tools/install-deps.sh all

build-deps:
	bash tools/install-deps.sh build

# Without the benchmarks, as the sanitizer builds: `make bench` builds them
# (build-release), and no test, demo or picture needs them.
CONFIGURE_BUILD := cmake -S . -B build $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKONSOLA_BUILD_BENCH=OFF
build: build-deps
	$(CONFIGURE_BUILD)
	cmake --build build -j $(JOBS)

# Only the window closer of the package test, in the plain build's folder.
xwindow: build-deps
	$(CONFIGURE_BUILD)
	cmake --build build -j $(JOBS) --target konsola-xwindow

# The plain build's tests run once, in the package's build (test-package);
# `make test-plain` runs them in the plain build, which is rebuilt
# incrementally.
test: deps format-check check-translations test-package test-asan test-tsan

check-translations: build-deps
	bash tools/check-translations.sh

test-plain: build
	bash tools/run-tests.sh build

test-asan:
	cmake -S . -B build-asan $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug -DKONSOLA_SANITIZE=address,undefined -DKONSOLA_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	bash tools/run-tests.sh build-asan

test-tsan:
	cmake -S . -B build-tsan $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Debug -DKONSOLA_SANITIZE=thread -DKONSOLA_BUILD_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target thread_tests
	bash tools/run-tests.sh build-tsan -L threads

test-package: xwindow
	bash tools/install-deps.sh package
	bash tools/test-package.sh build

# dpkg-buildpackage in a fresh copy of the tree (nocheck); CMAKE_CXX_COMPILER_LAUNCHER
# from the environment (ccache) is used when set.
package:
	bash tools/install-deps.sh package
	bash tools/build-package.sh build/package

screenshot: deps build
	bash tools/screenshot.sh -s 8 docs/screenshot.png

bench: deps
	cmake -S . -B build-release $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=Release -DKONSOLA_BUILD_TESTS=OFF
	cmake --build build-release -j $(JOBS)
	bash tools/run-bench.sh build-release

# The replay of the kept corpus is part of every test build (fuzz_replay_*).
fuzz:
	bash tools/install-deps.sh fuzz
	cmake -S . -B build-fuzz $(CMAKE_GEN) $(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKONSOLA_FUZZ=ON -DKONSOLA_SANITIZE=address,undefined -DKONSOLA_BUILD_TESTS=OFF -DKONSOLA_BUILD_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

demo: deps build
	bash tools/demo.sh

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz

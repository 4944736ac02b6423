# The set-up commands: `make test`, `make run` and `make install`.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
PREFIX ?= $(HOME)/.local
CLAP_DIR ?= $(HOME)/.clap
VST3_DIR ?= $(HOME)/.vst3

.PHONY: deps configure build programs test run install asan tsan fuzz bench clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Everything: the programs, the plug-ins, the tests and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What `make run` starts: the standalone program and the tool, nothing else.
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target vantorium_standalone vantorium-tool

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The standalone program with its editor window, on JACK when a server runs
# and silently on the dummy back end otherwise (VANTORIUM_FX=1 for the effect).
# Without a display: ten seconds of the engine's default demo patch ("Acid
# Night", not the editor's demo rack "Acid Bass"), rendered to a WAV file.
run: programs
	@if [ -n "$$DISPLAY" ]; then \
		$(BUILD)/standalone/vantorium_standalone --backend auto; \
	else \
		echo "No display (DISPLAY is not set): not opening the editor; rendering the engine's demo patch \"Acid Night\" (preset acid) to $(BUILD)/demo.wav instead"; \
		$(BUILD)/tools/vantorium-tool render --preset acid --seconds 10 --out $(BUILD)/demo.wav && \
		echo "wrote $(BUILD)/demo.wav"; \
	fi

# The program and the tool into $(PREFIX)/bin; Vantorium.clap into $(CLAP_DIR)
# and the bundle Vantorium.vst3 into $(VST3_DIR), where Linux hosts look.
# Stripped of their symbols; the last lines name every file installed.
install: configure
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" -DVANTORIUM_CLAP_DIR="$(CLAP_DIR)" \
		-DVANTORIUM_VST3_DIR="$(VST3_DIR)"
	cmake --build $(BUILD) -j $(JOBS) --target vantorium_plugin vantorium_standalone vantorium-tool
	cmake --install $(BUILD) --strip

# intercept_tls_get_addr=0: GCC 12's sanitizer runtime finds a thread's
# dynamic TLS by the header glibc's allocator wrote before 2.25; a block of
# today's glibc that happens to sit where that header would be is read as
# one, and the leak check's tracer crashed on the range it made of it (now and
# then, at the exit of a test that had passed). Without it those blocks are
# still scanned, as the heap blocks they are.
asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTORIUM_ASAN=ON -DVANTORIUM_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS="$${ASAN_OPTIONS:+$$ASAN_OPTIONS:}intercept_tls_get_addr=0" \
		ctest --test-dir build-asan --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORIUM_TSAN=ON -DVANTORIUM_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target vantorium_threaded_tests vantorium_plugin_threaded_tests vantorium_studio_threaded_tests vantorium_lib_threaded_tests vantorium_standalone_threaded_tests
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threaded

fuzz: deps
	bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

bench: build
	$(BUILD)/bench/vantorium_bench --benchmark_min_time=0.5

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz

# The two set-up commands: `make test` and `make run`.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30

.PHONY: deps configure build test run install asan tsan fuzz bench clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Vantorium.clap into ~/.clap and the bundle Vantorium.vst3 into ~/.vst3,
# where Linux hosts look; CLAP_DIR=... and VST3_DIR=... put them elsewhere.
CLAP_DIR ?= $(HOME)/.clap
VST3_DIR ?= $(HOME)/.vst3
install: build
	cmake -S . -B $(BUILD) -DVANTORIUM_CLAP_DIR="$(CLAP_DIR)" -DVANTORIUM_VST3_DIR="$(VST3_DIR)"
	cmake --build $(BUILD) -j $(JOBS) --target vantorium_plugin
	cmake --install $(BUILD) --component plugins

# The main job for now: ten seconds of the default demo patch, rendered to a WAV file.
run: build
	$(BUILD)/tools/vantorium-tool render --preset acid --seconds 10 --out $(BUILD)/demo.wav
	@echo "wrote $(BUILD)/demo.wav"

asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTORIUM_ASAN=ON -DVANTORIUM_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORIUM_TSAN=ON -DVANTORIUM_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target vantorium_threaded_tests vantorium_plugin_threaded_tests vantorium_studio_threaded_tests vantorium_lib_threaded_tests
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threaded

fuzz: deps
	bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

bench: build
	$(BUILD)/bench/vantorium_bench --benchmark_min_time=0.5

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz

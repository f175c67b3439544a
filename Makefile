# The two set-up commands of the README. Each installs what is missing
# (scripts/install-deps) and builds only what changed.
JOBS ?= $(shell nproc)
BUILD_TEST := build/test
BUILD_REL  := build/release
BUILD_TSAN := build/tsan

.PHONY: demo test bench deps build-test build-tsan build-release check-sources clean

deps:
	@scripts/install-deps

$(BUILD_TEST)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBOOKAR_SANITIZE=ON -DBOOKAR_TESTS=ON

# ThreadSanitizer: only the test programs whose code runs threads.
$(BUILD_TSAN)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBOOKAR_TSAN=ON -DBOOKAR_TESTS=ON

$(BUILD_REL)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOOKAR_TESTS=OFF -DBOOKAR_BENCH=ON

build-test: deps $(BUILD_TEST)/CMakeCache.txt
	cmake --build $(BUILD_TEST) -j $(JOBS)

build-tsan: deps $(BUILD_TSAN)/CMakeCache.txt
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target tsan_tests

build-release: deps $(BUILD_REL)/CMakeCache.txt
	cmake --build $(BUILD_REL) -j $(JOBS) --target bookar

# The front end only (-fsyntax-only, no objects) over every file alone and
# over every target as one file: the first finds a missing #include that a
# neighbour in a jumbo unit hides, the second a file-local name that clashes
# with another file's once the units are cut differently.
check-sources: deps
	@for b in 0 1000; do \
	  cmake -S . -B build/check-$$b -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBOOKAR_SANITIZE=ON -DBOOKAR_TESTS=ON \
	    -DBOOKAR_JUMBO_BATCH=$$b "-DBOOKAR_SANITIZER_OPT=-Og;-fsyntax-only" > /dev/null && \
	  ninja -C build/check-$$b -j $(JOBS) $$(ninja -C build/check-$$b -t targets all | grep -oE '^[^:]+\.o') || exit 1; \
	done

test: build-test build-tsan
	ctest --test-dir $(BUILD_TEST) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS)

DEMO_DATA := $(BUILD_REL)/demo-data

# The app from its splash (permissions, sign-in, the menu, the AR pages) on
# its own store under build/ (made on the first run), then the VR room, the
# magnets page's videos and VR scenes, then the child's progress documents
# are printed.
demo: build-release
	scripts/demo-accounts $(BUILD_REL)/src/app/bookar $(DEMO_DATA)
	BOOKAR_DATA_DIR=$(abspath $(DEMO_DATA)) $(BUILD_REL)/src/app/bookar run content/sample-book --script content/sample-book/demo.script
	BOOKAR_DATA_DIR=$(abspath $(DEMO_DATA)) $(BUILD_REL)/src/app/bookar run content/sample-book --scene ARBook --script content/sample-book/vr-demo.script
	BOOKAR_DATA_DIR=$(abspath $(DEMO_DATA)) $(BUILD_REL)/src/app/bookar run content/sample-book --scene Menu --script content/sample-book/video-demo.script
	scripts/demo-accounts $(BUILD_REL)/src/app/bookar $(DEMO_DATA) show
	@echo "-- The same book on the real page recognizer, from a hand-held camera video of its pages:"
	BOOKAR_DATA_DIR=$(abspath $(DEMO_DATA)) $(BUILD_REL)/src/app/bookar run content/sample-book --scene ARBook --camera content/sample-book/tracking/camera.mp4 --seconds 60
	@echo "-- The colouring page on a camera video of page 5 coloured in, the photo booth, the camera preview:"
	$(BUILD_REL)/src/app/bookar tracker build --name ColouredPage --out $(DEMO_DATA)/coloured --width 0.21 --no-score content/sample-book/tracking/coloured/page5-coloured.jpg
	$(BUILD_REL)/src/app/bookar tracker video $(DEMO_DATA)/coloured/ColouredPage.xml --out $(DEMO_DATA)/coloured.mp4 --seconds-per-page 7 --fps 60 --seed 3
	BOOKAR_DATA_DIR=$(abspath $(DEMO_DATA)) $(BUILD_REL)/src/app/bookar run content/sample-book --scene ColoringBook --camera $(DEMO_DATA)/coloured.mp4 --script content/sample-book/coloring-demo.script
	BOOKAR_DATA_DIR=$(abspath $(DEMO_DATA)) $(BUILD_REL)/src/app/bookar run content/sample-book --scene PhotoBooth --script content/sample-book/photo-booth.script
	BOOKAR_DATA_DIR=$(abspath $(DEMO_DATA)) $(BUILD_REL)/src/app/bookar run content/sample-book --scene CameraPreview --script content/sample-book/camera-preview.script

bench: deps $(BUILD_REL)/CMakeCache.txt
	cmake --build $(BUILD_REL) -j $(JOBS)
	@for b in $$(find $(BUILD_REL)/bench -type f -name 'bench_*' -perm -u+x | sort); do "$$b" --benchmark_min_time=0.2 || exit 1; done

clean:
	rm -rf build

#!/bin/sh
# Builds the fuzz targets in build-fuzz (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, one after the other.
# Usage: fuzz/run-fuzzers.sh [SECONDS_PER_TARGET] [TARGET...]   (default 30 s, every target)
# The committed seeds in fuzz/corpus/<target> are read; what a run adds goes to
# build-fuzz/corpus/<target>, and a crashing input to build-fuzz/artifacts/.
# Exits non-zero when a target reports a crash, a hang, a leak or a sanitizer finding.
set -eu

seconds=${1:-30}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build="$source_dir/build-fuzz"
targets=${*:-"fuzz_mp3_check fuzz_records fuzz_volume"}

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DZUNOVA_FUZZ=ON \
    -DZUNOVA_BUILD_UI=OFF -DZUNOVA_BUILD_TESTS=OFF -DZUNOVA_BUILD_BENCH=OFF > /dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

# A volume input is the system area plus eight 4096-byte clusters; a run over a damaged
# volume must end well within the timeout, which stands for a hang.
status=0
for target in $targets; do
    mkdir -p "$build/corpus/$target" "$build/artifacts"
    echo "== $target: $seconds s"
    UBSAN_OPTIONS=print_stacktrace=1 "$build/$target" -max_total_time="$seconds" -timeout=20 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "$here/corpus/$target" || status=1
done
exit $status

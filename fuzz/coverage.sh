#!/bin/sh
# Line coverage of volume/, songs/ and messages/ when every fuzz target runs once over its
# committed corpus (fuzz/corpus/<target>): builds build-fuzz-cov with clang and source
# coverage, runs the inputs, and prints llvm-cov's report of those folders with the total.
# Usage: fuzz/coverage.sh [CORPUS_ROOT]   (default: the committed corpus)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build="$source_dir/build-fuzz-cov"
corpus=${1:-$here/corpus}
targets="fuzz_mp3_check fuzz_records fuzz_volume fuzz_player"
profdata=$(command -v llvm-profdata || command -v llvm-profdata-14)
llvmcov=$(command -v llvm-cov || command -v llvm-cov-14)

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DZUNOVA_FUZZ=ON -DZUNOVA_FUZZ_COVERAGE=ON \
    -DZUNOVA_BUILD_UI=OFF -DZUNOVA_BUILD_TESTS=OFF -DZUNOVA_BUILD_BENCH=OFF > /dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
objects=""
binary=""
for target in $targets; do
    [ -d "$corpus/$target" ] || continue
    LLVM_PROFILE_FILE="$build/profiles/$target-%p.profraw" \
        "$build/$target" -runs=0 "$corpus/$target" > "$build/$target-coverage.log" 2>&1
    if [ -z "$binary" ]; then binary="$build/$target"; else objects="$objects -object=$build/$target"; fi
done
[ -n "$binary" ] || { echo "no corpus under $corpus" >&2; exit 1; }
"$profdata" merge -sparse "$build"/profiles/*.profraw -o "$build/fuzz.profdata"
# shellcheck disable=SC2086
"$llvmcov" report "$binary" $objects -instr-profile="$build/fuzz.profdata" \
    "$source_dir/volume" "$source_dir/songs" "$source_dir/messages" | tee "$build/coverage.txt"
awk '$1 == "TOTAL" { print "Lines of volume/, songs/ and messages/ reached: " $10 " (" $8 - $9 " of " $8 ")" }' \
    "$build/coverage.txt"

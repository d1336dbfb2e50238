#!/bin/sh
# Builds the fuzz targets in build-fuzz (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, one after the other.
# Usage: fuzz/run-fuzzers.sh [SECONDS_PER_TARGET] [TARGET...]   (default 30 s, every target;
# fuzz_player a third of it)
# The committed seeds in fuzz/corpus/<target> are read; what a run adds goes to
# build-fuzz/corpus/<target>, and a crashing input to build-fuzz/artifacts/.
# Exits non-zero when a target reports a crash, a hang, a leak or a sanitizer finding.
set -eu

seconds=${1:-30}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build="$source_dir/build-fuzz"
targets=${*:-"fuzz_mp3_check fuzz_records fuzz_volume fuzz_player"}

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DZUNOVA_FUZZ=ON \
    -DZUNOVA_BUILD_UI=OFF -DZUNOVA_BUILD_TESTS=OFF -DZUNOVA_BUILD_BENCH=OFF > /dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

# A volume input is the system area plus eight 4096-byte clusters; a run over a damaged
# volume must end well within the timeout, which stands for a hang.
status=0
summary=""
for target in $targets; do
    mkdir -p "$build/corpus/$target" "$build/artifacts"
    # The end-to-end target goes through the wire protocol byte by byte: the in-memory
    # fuzz_volume covers the same volume code far faster, so it gets a third of the time.
    limit=$seconds
    [ "$target" = fuzz_player ] && limit=$(( seconds > 15 ? seconds / 3 : 5 ))
    echo "== $target: $limit s"
    log="$build/$target.log"
    UBSAN_OPTIONS=print_stacktrace=1 "$build/$target" -max_total_time="$limit" -timeout=20 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "$here/corpus/$target" 2>&1 | tee "$log" || status=1
    # tee hides the target's status; its final statistics say whether it ended on a finding.
    grep -q '^stat::number_of_executed_units' "$log" || status=1
    grep -q -E '^==[0-9]+== ?ERROR|^SUMMARY: |runtime error: ' "$log" && status=1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    summary="$summary$(printf '%-16s %4s s %10s inputs %8s inputs/s %8s edges' "$target" "$limit" "${runs:-?}" "${rate:-?}" "${cov:-?}")
"
done
echo "== inputs run per target"
printf '%s' "$summary"
exit $status

#!/bin/sh
# Builds the Debian package from a clean clone of this repository's committed HEAD and
# lists what it holds. Usage: packaging/check-deb.sh [BUILD_DIR]   (default: build-deb)
# Needs git, cmake, ninja, the build dependencies of the README and dpkg-dev; JOBS sets
# the parallel build jobs (default 2).
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build-deb}")
clone_dir="$build_dir/clone"

# A clone kept from an earlier run is brought to HEAD, so that only what changed is rebuilt.
mkdir -p "$build_dir"
if [ -d "$clone_dir/.git" ]; then
    git -C "$clone_dir" fetch --quiet "$source_dir" HEAD
    git -C "$clone_dir" checkout --quiet --detach FETCH_HEAD
    git -C "$clone_dir" clean --quiet -fdx
else
    git clone --quiet "$source_dir" "$clone_dir"
fi
rm -f "$build_dir"/build/zunova_*.deb

cmake -S "$clone_dir" -B "$build_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZUNOVA_BUILD_TESTS=OFF -DZUNOVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir/build" -j"${JOBS:-2}"
(cd "$build_dir/build" && cpack -G DEB)

deb=$(ls "$build_dir"/build/zunova_*.deb)
echo "== $deb"
dpkg-deb --info "$deb"
echo "== contents"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
# What a user looks for after installing: the manual pages and the shell completion.
for file in usr/share/man/man1/zunova-cli.1 usr/share/man/man1/zunova-emu.1 \
    usr/share/bash-completion/completions/zunova-cli usr/share/bash-completion/completions/zunova-emu; do
    echo "$contents" | grep -q "\./$file" || { echo "missing from the package: /$file" >&2; exit 1; }
done
echo "== manual pages and completion present"

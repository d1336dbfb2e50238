#!/bin/sh
# Makes the seed corpora of the fuzz targets from volumes that the command-line tools format
# and fill on an emulated 1 MiB player. Usage: fuzz/make-seeds.sh BUILD_DIR (a build folder
# holding zunova-cli and zunova-emu). Writes fuzz/corpus/<target>/seed-*.
set -eu

build=$(cd "${1:?usage: make-seeds.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli="$build/zunova-cli"
emu="$build/zunova-emu"

mkdir -p "$here/corpus/fuzz_volume" "$here/corpus/fuzz_records" "$here/corpus/fuzz_mp3_check"

# An MP3 file: a frame header, then a telling body.
mp3() {  # name bytes
    { printf '\377\373\220\104'; head -c "$(($2 - 4))" /dev/zero | tr '\0' '\314'; } > "$work/$1"
}

# The pieces fuzz_volume lays onto the memory, in its order: the partition sector, play list
# to the end of the record directory, clusters 4 to 7, the top four clusters.
cut_volume() {  # player seed-name
    image="$work/$1/internal.img"
    info=$("$cli" --port "emulator:$work/$1" info)
    list=$(printf '%s\n' "$info" | sed -n 's/.*play list \(0x[0-9A-F]*\).*/\1/p')
    records=$(printf '%s\n' "$info" | sed -n 's/.*record directory \(0x[0-9A-F]*\).*/\1/p')
    cluster2=$(printf '%s\n' "$info" | sed -n 's/.*cluster 2 \(0x[0-9A-F]*\).*/\1/p')
    entries=$(printf '%s\n' "$info" | sed -n 's/.*FAT1[26], \([0-9]*\) table entries.*/\1/p')
    cluster=4096
    out="$here/corpus/fuzz_volume/$2"
    dd if="$image" bs=1 count=512 status=none > "$out"
    dd if="$image" bs=1 skip=$((list)) count=$((records + 3072 - list)) status=none >> "$out"
    dd if="$image" bs=$cluster skip=$(((cluster2 + 2 * cluster) / cluster)) count=4 status=none >> "$out"
    dd if="$image" bs=$cluster skip=$(((cluster2 + (entries - 6) * cluster) / cluster)) count=4 status=none >> "$out"
    # The record directory alone, with table shape 0 (the 1 MiB volume's).
    { dd if="$image" bs=1 skip=$((records)) count=3072 status=none; printf '\0'; } > "$here/corpus/fuzz_records/$2"
}

player() {  # name quality
    "$emu" create "$work/$1" --internal 0x6E --card none --busy-polls 0 > /dev/null
    "$cli" --port "emulator:$work/$1" -y format --quality "$2" > /dev/null 2>&1
}

put() {  # player files...
    p=$1
    shift
    "$cli" --port "emulator:$p" put "$@" > /dev/null 2>&1
}

mp3 SHORT.MP3 9000
mp3 "a rather long song name.mp3" 5000
mp3 "another long name for the same cluster.mp3" 12000
mp3 one.mp3 4096

player fresh high
cut_volume fresh seed-fresh

player songs high
put "$work/songs" "$work/SHORT.MP3" "$work/a rather long song name.mp3" "$work/another long name for the same cluster.mp3" "$work/one.mp3"
cut_volume songs seed-songs

player messages low
"$emu" record "$work/messages" --seconds 1 > /dev/null
"$emu" record "$work/messages" --seconds 2 > /dev/null
"$emu" record "$work/messages" --seconds 1 > /dev/null
"$emu" forget "$work/messages" 2 > /dev/null
put "$work/messages" "$work/a rather long song name.mp3" "$work/SHORT.MP3"
cut_volume messages seed-messages

player mixed high
put "$work/mixed" "$work/another long name for the same cluster.mp3"
"$emu" record "$work/mixed" --seconds 3 > /dev/null
"$emu" record "$work/mixed" --seconds 1 > /dev/null
"$emu" forget "$work/mixed" 1 > /dev/null
cut_volume mixed seed-mixed

# MP3 check: a bare frame, MPEG-2, ID3 version 2 in front, ID3 version 1 at the end, no sync.
m="$here/corpus/fuzz_mp3_check"
printf '\377\373\220\104\314\314\314\314' > "$m/seed-frame"
printf '\377\363\200\104\314\314' > "$m/seed-mpeg2"
{ printf 'ID3\003\000\000\000\000\000\020'; printf '\377\373\020\000'; head -c 12 /dev/zero; printf '\377\373\220\104'; } > "$m/seed-id3v2"
{ printf '\377\373\220\104'; head -c 140 /dev/zero | tr '\0' '\314'; printf 'TAG'; head -c 125 /dev/zero; } > "$m/seed-id3v1"
printf 'no frame sync here' > "$m/seed-nosync"

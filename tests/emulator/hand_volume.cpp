/*
 * Writes, byte by byte into an image it does not own, the layout the firmware tests read. That
 * layout is a volume map at 512, a player map at 768, two allocation tables, a song directory at
 * kRoot, a record directory at kRecords, and clusters counted from kCluster0. The constructor must
 * run first, since it zeroes the tables and the song directory that AppendEntry and free clusters
 * rely on. Songs are appended entry by entry, each chain linked forward in kFat1 and backward in
 * kFat2. InitRecords sets the unit code that SetMessage and SetFreeSlot copy, so it must come
 * before them. ExpandDifferences decodes stored sound for the recording tests.
 */
#include "hand_volume.h"

#include <algorithm>
#include <cstring>

namespace zunova::testing {

namespace {

// Little-endian: the low byte comes first.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

HandVolume::HandVolume(std::span<std::uint8_t> image, int fatBits) : image_(image), fatBits_(fatBits) {
    std::uint8_t* vm = image_.data() + 512;
    std::uint8_t* pm = image_.data() + 768;
    // Both maps state the same table width.
    vm[0] = pm[0] = static_cast<std::uint8_t>(fatBits);
    Put16(vm + 1, 0xAA55), Put16(pm + 1, 0xAA55);
    Put32(vm + 3, kFat1), Put32(vm + 7, kFat2), Put32(vm + 11, kRoot), Put32(vm + 15, kCluster0);
    Put32(vm + 19, 0x1C00), Put32(vm + 23, 0xFF), Put32(vm + 27, kClusterBytes), Put32(vm + 31, 831);
    Put16(pm + 3, kLastCluster), Put32(pm + 5, 0), Put16(pm + 9, 0), Put32(pm + 11, kRecords);
    Put32(pm + 15, kCluster0), Put32(pm + 19, 2), Put32(pm + 23, 0xFF), Put32(pm + 27, kClusterBytes);
    // Each table gets 0x400 zeroed bytes, then its first four entries.
    for (std::uint32_t table : {kFat1, kFat2}) {
        std::memset(image_.data() + table, 0, 0x400);
        const std::uint16_t fresh[] = {1, static_cast<std::uint16_t>(fatBits == 12 ? 2 : 6), EndMark(), EndMark()};
        for (std::uint16_t c = 0; c < 4; ++c) SetFat(table, c, fresh[c]);
    }
    std::memset(image_.data() + kRoot, 0, 4096);
}

// In FAT12, entry c starts at byte c * 3 / 2, and two neighbouring entries share the middle byte.
// For c = 4, the value's low 8 bits go to byte 6 and its top 4 bits to the low nibble of byte 7.
// For c = 5, its low 4 bits go to the high nibble of byte 7 and the rest to byte 8.
void HandVolume::SetFat(std::uint32_t table, std::uint16_t c, std::uint16_t value) {
    std::uint8_t* base = image_.data() + table;
    if (fatBits_ == 16) return Put16(base + 2 * c, value);
    std::uint8_t* p = base + c * 3 / 2;
    // Each branch masks the shared byte so the neighbouring entry's nibble survives.
    if (c & 1) {
        p[0] = static_cast<std::uint8_t>((p[0] & 0x0F) | (value << 4));
        p[1] = static_cast<std::uint8_t>(value >> 4);
    } else {
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

// Reads with the same packing: for odd c the pair is shifted right by 4, and for even c its low 12
// bits are kept.
std::uint16_t HandVolume::Fat(std::uint32_t table, std::uint16_t c) const {
    const std::uint8_t* base = image_.data() + table;
    if (fatBits_ == 16) return static_cast<std::uint16_t>(base[2 * c] | base[2 * c + 1] << 8);
    const std::uint8_t* p = base + c * 3 / 2;
    const std::uint16_t pair = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    return (c & 1) ? pair >> 4 : pair & 0x0FFF;
}

// Scans from kRoot in 32-byte steps to the first entry whose first byte is 0.
std::uint8_t* HandVolume::AppendEntry() {
    std::uint8_t* entry = image_.data() + kRoot;
    while (entry[0] != 0) entry += 32;
    return entry;
}

// For {5, 9, 6}, kFat1 gets 5 to 9, 9 to 6 and 6 to end, while kFat2 gets 5 to end, 9 to 5 and 6
// to 9.
void HandVolume::LinkChain(const std::vector<std::uint16_t>& clusters) {
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        SetFat(kFat1, clusters[k], k + 1 < clusters.size() ? clusters[k + 1] : EndMark());
        SetFat(kFat2, clusters[k], k > 0 ? clusters[k - 1] : EndMark());
    }
}

void HandVolume::AddSong(const std::string& shortName, const std::string& extension,
                         std::span<const std::uint8_t> data, const std::vector<std::uint16_t>& clusters) {
    std::uint8_t* entry = AppendEntry();
    // Names are cut to 8 and 3 characters. Shorter ones leave the entry's zeroed bytes as padding.
    std::memcpy(entry, shortName.data(), std::min<std::size_t>(shortName.size(), 8));
    std::memcpy(entry + 8, extension.data(), std::min<std::size_t>(extension.size(), 3));
    entry[11] = 0x22, entry[12] = 0xFA, entry[13] = 0x55;
    Put16(entry + 14, 0x0026);
    Put32(entry + 16, 0x00010203);  // 1:02:03
    // The entry keeps the last cluster at byte 20 and the first at byte 26, so clusters must not
    // be empty.
    Put16(entry + 20, clusters.back());
    Put16(entry + 26, clusters.front());
    Put32(entry + 28, static_cast<std::uint32_t>(data.size()));
    // Copies ceil(size / 8192) clusters, the last one partly. Any clusters beyond that are linked
    // but left untouched.
    for (std::size_t k = 0; k * kClusterBytes < data.size(); ++k)
        std::memcpy(Cluster(clusters[k]), data.data() + k * kClusterBytes,
                    std::min<std::size_t>(kClusterBytes, data.size() - k * kClusterBytes));
    LinkChain(clusters);
}

void HandVolume::AddLongNamedSong(const std::string& name, std::uint16_t nameCluster, std::uint16_t offset,
                                  std::span<const std::uint8_t> data, const std::vector<std::uint16_t>& clusters) {
    // The entry is added with a placeholder short name that the next lines overwrite.
    AddSong("x", "", data, clusters);
    std::uint8_t* entry = SongEntry(0);
    while (entry[32] != 0) entry += 32;
    std::memset(entry, 0, 11);
    // Bytes 0 and 1 hold the name's cluster, 2 and 3 its offset, and 4 to 7 its length, with '.'
    // at byte 10.
    Put16(entry, nameCluster), Put16(entry + 2, offset), Put32(entry + 4, static_cast<std::uint32_t>(name.size()));
    entry[10] = '.';
    // The copy includes the terminating zero, one byte past the name.
    std::memcpy(Cluster(nameCluster) + offset, name.c_str(), name.size() + 1);
    // The name's cluster becomes a one-cluster chain in both tables.
    SetFat(kFat1, nameCluster, EndMark());
    SetFat(kFat2, nameCluster, EndMark());
}

void HandVolume::InitRecords(std::uint16_t top, std::uint16_t bottom, std::uint8_t unitCode,
                             std::uint8_t soundMode) {
    unitCode_ = unitCode;
    // 3072 bytes, the header and 95 more entries of 32 bytes, start erased.
    std::memset(RecordEntry(0), 0xFF, 3072);
    std::uint8_t* header = RecordEntry(0);
    header[11] = unitCode, header[12] = 0xAA, header[13] = 0x55;
    // The ring's bottom goes to byte 20 and its top to byte 26, the positions messages use for end
    // and start.
    Put16(header + 14, 0x0455), Put16(header + 20, bottom), Put16(header + 26, top);
    header[28] = 0x17, header[29] = soundMode, header[30] = 0x05, header[31] = soundMode;
    SetFreeSlot(1, top);
}

// Byte 12 is set to 0xFA, the byte ForgetMessage changes. The name bytes keep whatever InitRecords
// left.
void HandVolume::SetMessage(int index, std::uint16_t start, std::uint16_t end) {
    std::uint8_t* entry = RecordEntry(index);
    entry[11] = unitCode_, entry[12] = 0xFA, entry[13] = 0x55;
    Put16(entry + 14, 0x0455), Put32(entry + 16, 0x03000005), Put16(entry + 20, end), Put16(entry + 26, start);
}

// Every byte but the unit code, bytes 13 to 15 and the start stays 0xFF, so the end reads 0xFFFF.
void HandVolume::SetFreeSlot(int index, std::uint16_t start) {
    std::uint8_t* entry = RecordEntry(index);
    std::memset(entry, 0xFF, 32);
    entry[11] = unitCode_, entry[13] = 0x55;
    Put16(entry + 14, 0x0455), Put16(entry + 26, start);
}

// Each 512-byte block opens with a whole sample. Every other byte gives two steps, low nibble
// first: bit 3 chooses adding and bits 0 to 2 the size, wrapping modulo 256. After 100, byte 0x9F
// gives 107 then 108. A block yields 1 + 511 * 2 = 1023 samples.
std::vector<std::uint8_t> ExpandDifferences(std::span<const std::uint8_t> stored) {
    std::vector<std::uint8_t> samples;
    std::uint8_t previous = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::uint8_t b = stored[i];
        if (i % 512 == 0) {
            samples.push_back(previous = b);
            continue;
        }
        for (int nibble : {b & 0x0F, b >> 4}) {
            const int step = nibble & 7;
            previous = static_cast<std::uint8_t>(nibble & 8 ? previous + step : previous - step);
            samples.push_back(previous);
        }
    }
    return samples;
}

}  // namespace zunova::testing

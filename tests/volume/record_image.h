/*
 * Builds raw record directory bytes for tests. The buffer starts erased to 0xFF, and Entry writes
 * one entry's fixed unit code and mark, its valid byte, and its start and end in little-endian
 * order. Header writes entry 0 plus bytes 28 to 31, and Load hands the bytes to LoadRecords. The
 * setters return the image so calls can chain.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "volume/byte_order.h"
#include "volume/record_directory.h"

namespace zunova::testing {

// A record directory image as the player leaves it on the flash, built entry by entry.
class RecordImage {
public:
    RecordImage() : bytes_(kRecordDirectoryBytes, 0xFF) {}

    RecordImage& Header(ClusterNo top, ClusterNo songAreaEnd, std::uint8_t soundMode = 0) {
        Entry(0, kRecordHeader, top, songAreaEnd);
        // These bytes land in entry 0, whose base is 0, and soundMode goes into both byte 29 and
        // byte 31.
        bytes_[28] = 0x17;
        bytes_[29] = soundMode;
        bytes_[30] = 0x05;
        bytes_[31] = soundMode;
        return *this;
    }

    RecordImage& Entry(int i, std::uint8_t valid, ClusterNo start, ClusterNo end) {
        const std::size_t base = static_cast<std::size_t>(i) * RecordEntry::kSize;
        bytes_[base + RecordEntry::kUnitCodeOffset] = 0x22;
        bytes_[base + RecordEntry::kValidOffset] = valid;
        bytes_[base + RecordEntry::kMarkOffset] = 0x55;
        StoreLe16(bytes_, base + RecordEntry::kEndClusterOffset, end);
        StoreLe16(bytes_, base + RecordEntry::kStartClusterOffset, start);
        return *this;
    }

    RecordImage& Message(int i, ClusterNo start, ClusterNo end) { return Entry(i, kMessageValid, start, end); }

    RecordDirectory Load() const {
        RecordDirectory records;
        // No cluster-use function is passed, so any gap between messages makes the loaded
        // directory invalid.
        records.LoadRecords(bytes_);
        return records;
    }

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace zunova::testing

#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace zunova {

// Item data of column 0 of a song row: the name's bytes as stored on the flash.
inline constexpr int kStoredNameRole = Qt::UserRole + 1;

// Width in pixels of the "Filename" column for a list of rowCount rows: narrower
// once the rows no longer fit and a vertical scroll bar takes its share.
int FilenameColumnWidth(int rowCount);

// "HH:MM:SS" from the BCD play time of a 32-byte song or record entry (bytes 18, 17, 16).
QString PlayTimeText(std::span<const std::uint8_t> entry);

// The capacity line: the memory's name, the free kilobytes (rounded down), the row count
// and "song" or "message", plural above one row.
QString CapacityLineText(const QString& memoryName, std::uint32_t freeBytes, int rowCount, bool songs);

}  // namespace zunova

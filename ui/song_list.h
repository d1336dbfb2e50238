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

// "HH:MM:SS" from a play time 0x00HHMMSS in BCD, as song and record entries hold it; each
// nibble is shown as stored, so a damaged field shows what it holds.
QString PlayTimeText(std::uint32_t bcd);

// The capacity line: the memory's name, the free kilobytes (rounded down), the row count
// and "song" or "message", plural above one row.
QString CapacityLineText(const QString& memoryName, std::uint32_t freeBytes, int rowCount, bool songs);

}  // namespace zunova

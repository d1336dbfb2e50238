#pragma once

namespace zunova {

// Width in pixels of the "Filename" column for a list of rowCount rows: narrower
// once the rows no longer fit and a vertical scroll bar takes its share.
int FilenameColumnWidth(int rowCount);

}  // namespace zunova

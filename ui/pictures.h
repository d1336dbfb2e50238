#pragma once

#include <QIcon>
#include <QPixmap>

namespace zunova {

// The program's pictures, each in the sizes its image lists used (32 and 16 pixels).
QIcon ProgramIcon();   // window and about box
QIcon RowIcon();       // every row of the song and message list
QIcon DropMarkIcon();  // the row under the cursor while rows are dragged

QPixmap PlayerBitmap();  // decoration beside the command buttons
QPixmap SideBitmap();    // decoration of the left edge

}  // namespace zunova

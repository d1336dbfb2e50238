#pragma once

#include <string>

namespace zunova {

// What the song commands need from whatever shows the songs: the window, the command
// line or a test. Every call has a do-nothing default, so a caller overrides what it shows.
class SongView {
public:
    virtual ~SongView() = default;

    // A song is being added and written: other commands that touch the volume must wait.
    virtual void SetBusy(bool /*busy*/) {}
    // Transfer mode for the file at path: status line hidden, progress bar and "Cancel!" shown,
    // commands hidden.
    virtual void PrepareTransfer(const std::string& /*path*/) {}
    // Leaves transfer mode again.
    virtual void RestoreAfterTransfer() {}
    // Rebuilds the list and the capacity line from the directory; showNewSong scrolls the
    // song added last into view.
    virtual void RefreshList(bool /*showNewSong*/) {}
    // Rewrites the capacity line only.
    virtual void ShowCapacity() {}
    // Puts a text into the status line at once ("Deleting %s").
    virtual void ShowStatus(const std::string& /*text*/) {}
    // Empties the song information window.
    virtual void ClearSongInfo() {}
    // The player went away: detect it again.
    virtual void DetectAgain() {}
    // The bitrate in kbit/s to convert sound files at, the first time this run converts one;
    // suggested is offered; 0 when the user declines.
    virtual int ChooseConvertKbps(int suggested) { return suggested; }
};

}  // namespace zunova

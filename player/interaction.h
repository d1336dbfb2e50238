#pragma once

#include <cstdint>
#include <string>

namespace zunova {

// What an operation may ask or tell the user. The window answers with message
// boxes, the command line on its terminal, tests with scripted answers.
// Which question is asked, so that an answerer need not recognise it by its text.
enum class Question {
    kNotMp3,             // a dropped file shows no MPEG audio header: download it anyway?
    kConvertSoundFile,   // a dropped file is sound of another format: convert it to MP3?
    kConvertMpeg25,      // a dropped file is MPEG-2.5, which the player cannot time: convert it?
    kConvertVariableBitrate,  // a dropped MP3 has a variable bitrate: convert it to a constant one?
    kCancelDownload,     // Escape during a download: stop it?
    kDeleteSongs,        // the selected songs
    kRestoreSongList,    // a cut write-back's journal was found on this computer
    kInitializeFlash,    // the memory holds no valid volume
    kInitializeRecords,  // the volume is valid, its record system is not
    kFormatMemory,       // zunova-cli format
    kRepairRecords,      // mend the record system alone, keeping the songs (window, repair-messages)
    kQuit,
};

class Interaction {
public:
    virtual ~Interaction() = default;

    // Asks a Yes/No question in the words of text; true for Yes.
    virtual bool AskYesNo(Question question, const std::string& text) = 0;
    // Tells the user something under the application's own title, with an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The same under a title of the caller's choice.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// Where a long operation reports how far it got: a position within a range,
// shown as a percentage after an optional prefix (a file name, say).
class Progress {
public:
    virtual ~Progress() = default;

    // Sets both bounds; positions need not stay inside them.
    virtual void SetRange(std::int32_t lower, std::int32_t upper) = 0;
    // Sets the position; returns the previous one, or -1 when there is nothing to show it on.
    virtual std::int32_t SetPos(std::int32_t position) = 0;
    // Sets the text shown before the percentage; returns 0.
    virtual int SetPrefix(const std::string& prefix) = 0;
};

// Keeps the user interface alive during a long operation and carries the user's
// request to stop it. The operation pumps after each unit of work and tests the flag.
class MessagePump {
public:
    virtual ~MessagePump() = default;

    // Handles the user's pending input; with escapeCancels, Escape requests a stop.
    virtual void PumpPendingMessages(bool escapeCancels) = 0;
    // True once the user asked to stop and the request has not been cleared.
    virtual bool CancelRequested() const = 0;
    // Forgets the request; the operation calls it once it has handled one.
    virtual void ClearCancelRequest() = 0;
};

}  // namespace zunova

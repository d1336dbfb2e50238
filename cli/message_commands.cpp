// Commands on the voice messages of the selected memory: messages, export, rm-message, defrag
// and repair-messages.
#include "cli/cli_context.h"
#include "cli/command_support.h"
#include "cli/json_output.h"
#include "cli/output_sink.h"
#include "cli/progress_line.h"
#include "messages/defrag.h"
#include "messages/message_delete.h"
#include "messages/message_export.h"
#include "messages/record_repair.h"
#include "messages/wav_export.h"
#include "songs/song_library.h"
#include "volume/write_back_journal.h"
#include "volume/record_directory.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zunova::cli {

namespace {

// Holds the parsed arguments of export (slot, outputFile) and of rm-message (slots). One instance
// is shared by the callbacks, and only the fields of the command that runs are filled in.
struct MessageRequest {
    int slot = 0;
    std::vector<int> slots;
    std::string outputFile;
};

// A progress bar that shows nothing: the compaction's bars have no place on a terminal.
class QuietBar : public Progress {
public:
    // Each call is accepted and dropped, so the compaction can drive the message bar as often as
    // it likes without drawing anything.
    void SetRange(std::int32_t, std::int32_t) override {}
    std::int32_t SetPos(std::int32_t) override { return -1; }
    int SetPrefix(const std::string&) override { return 0; }
};

// The window's side of a compaction on a terminal: its total bar becomes the progress line
// (messages moved of those to move); the bar of each message would only flicker past.
class TerminalDefragView : public DefragView {
public:
    // total_ draws through line_, so line_ must be built first. Members are built in declaration
    // order, and the field order below keeps line_ ahead of total_.
    explicit TerminalDefragView(const std::string& what) : total_(line_, what, "messages") {}
    // The window's panel switches and list refreshes have nothing to do on a terminal.
    void ShowDefragPanel() override {}
    void ShowListPanel() override {}
    void RefreshList() override {}
    Progress& TotalBar() override { return total_; }
    Progress& MessageBar() override { return message_; }
    // Ends the progress line before a summary.
    void Finish() { line_.Finish(); }

private:
    ProgressLine line_;
    CountBar total_;
    QuietBar message_;
};

// Tells why a compaction moved nothing, as the window's message box does; true when it did.
bool ReportCompactionRefusal(CompactionOutcome outcome) {
    // An empty text means the outcome is no refusal. Any other text is printed on stderr and
    // counts as a refusal.
    const std::string refusal = CompactionErrorText(outcome);
    if (!refusal.empty()) std::cerr << refusal << '\n';
    return !refusal.empty();
}

// Why a loaded memory cannot be worked on, from its load bits; empty when it can.
std::string VolumeRefusal(const CliContext& context, const PlayerDevice& device, bool volumeValid, bool recordsValid) {
    // The checks run from the worst case down: first no file system, then a sound record system,
    // then the volume's ErrorLevel. ErrorLevel tells a broken chain apart from a missing record
    // header.
    const std::string memory = std::string("The ") + context.MemoryName();
    if (!volumeValid) return memory + " holds no valid file system; initialise it first.";
    if (recordsValid) return "";
    if (device.LoadedVolume().ErrorLevel() != 0)
        return memory + " has a damaged record system: two neighbouring messages do not join. "
                        "repair-messages keeps the sound messages and the songs.";
    return memory + " has no valid record system (no record header). "
                    "repair-messages writes a new one and keeps the songs.";
}

// Reads the chosen memory's volume without writing anything; an exit status.
int ReadMessages(CliContext& context, PlayerDevice*& device) {
    // device is an out parameter, so callers can use the opened player after success. It is
    // already set when a later check fails.
    device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    if (const int status = ReachMemory(context, *device); status != kExitOk) return status;
    // Read returns load bits, which are tested below against kLoadVolumeValid and
    // kLoadRecordsValid.
    const int loaded = device->LoadedVolume().Read();
    if (const int status = CheckLoadedMemory(context, *device, loaded); status != kExitOk) return status;
    const std::string refusal = VolumeRefusal(context, *device, (loaded & kLoadVolumeValid) != 0,
                                              (loaded & kLoadRecordsValid) != 0);
    if (refusal.empty()) return kExitOk;
    std::cerr << refusal << '\n';
    return kExitFailed;
}

// The terminal's side of DetectAndRecover: nothing is asked (a command reports what the window
// would offer to mend), the compactions that moved messages are counted.
class TerminalFront : public RecoveryFront {
public:
    // what names the progress line of every compaction made during the detection.
    TerminalFront(CliContext& context, PlayerDevice& device, const std::string& what)
        : view(what), context_(context), device_(device) {}
    Interaction& Questions() override { return context_.interaction; }
    DefragView& RepairView() override { return view; }
    void Found(const Detection&) override {}
    void SongSystemInvalid() override {}
    void InitializeMemory() override {}
    void Loaded() override {}
    // The recovery calls this for each compaction pass. It keeps the last outcome for the refusal
    // report and counts only the passes that moved messages. For example, the outcomes moved,
    // moved, finished leave moved at 2 and last at finished.
    int CompactMessages() override {
        last = normalize_fs(device_.LoadedVolume(), view, true);
        moved += last == kCompactionMoved ? 1 : 0;
        return last;
    }

    TerminalDefragView view;
    int moved = 0;
    CompactionOutcome last = kCompactionFinished;

private:
    CliContext& context_;
    PlayerDevice& device_;
};

// Detects the player as the window does, which loads and writes back the chosen memory's
// volume, compacting its messages while they move when compact is set; an exit status.
int DetectMessages(CliContext& context, PlayerDevice& device, TerminalFront& front, bool compact) {
    // The journal check comes before detection, because detection writes the volume back.
    if (const int status = CheckJournalReady(device); status != kExitOk) return status;
    // With offerMends off, no question is asked. chosenMemoryOnly limits the recovery to
    // context.Memory().
    const Recovery recovery = DetectAndRecover(device, context.Memory(), front,
                                               {.compact = compact, .offerMends = false, .chosenMemoryOnly = true});
    front.view.Finish();
    if (const int status = RecoveryStatus(context, recovery); status != kExitOk) return status;
    // The refusal is judged from the detection's own load bits, because here DetectAndRecover
    // loaded the volume, not Read.
    const MemoryFound found = recovery.detection.Chosen();
    const std::string refusal = VolumeRefusal(context, device, found.volumeValid, found.recordsValid);
    if (refusal.empty()) return kExitOk;
    std::cerr << refusal << '\n';
    return kExitFailed;
}

bool IsMessageSlot(const RecordDirectory& records, int slot) {
    // Slot 0 is never a message, and slots at or past Count() are out of range. Valid() must equal
    // kMessageValid exactly. For example, with Count() 5 only slots 1 to 4 can qualify.
    return slot >= 1 && slot < records.Count() && records.Entry(slot).Valid() == kMessageValid;
}

// Stops at the first bad slot, so only that slot is reported. An empty list passes.
bool CheckSlots(const RecordDirectory& records, const std::vector<int>& slots) {
    for (const int slot : slots) {
        if (!IsMessageSlot(records, slot)) {
            std::cerr << "Slot " << slot << " holds no message (the messages command lists the slots).\n";
            return false;
        }
    }
    return true;
}

// Any mode other than the two known ones is shown by its number; for example, 3 gives "mode 3
// (cannot be exported)".
std::string SoundModeText(std::uint8_t mode) {
    if (mode == kSoundMode8Bit) return "high";
    if (mode == kSoundModeDifferences) return "low";
    return "mode " + std::to_string(mode) + " (cannot be exported)";
}

// Reads the volume without writing it. It walks every slot from 1 and skips those that hold no
// message. For each message it prints a row or a JSON object, with the size from GetMessageInfo
// and the play time from the directory entry.
int RunList(CliContext& context) {
    PlayerDevice* device = nullptr;
    if (const int status = ReadMessages(context, device); status != kExitOk) return status;
    const RecordDirectory& records = device->LoadedVolume().Records();
    int count = 0;
    Json list = Json::array();
    for (int slot = 1; slot < records.Count(); ++slot) {
        if (!IsMessageSlot(records, slot)) continue;
        MessageInfo info;
        // GetMessageInfo learns which message to describe from info.index.
        info.index = static_cast<std::uint8_t>(slot);
        device->LoadedVolume().GetMessageInfo(info);
        const std::string time = BcdTimeText(records.Entry(slot).TotalTime());
        if (context.options.json)
            list.push_back(Json{{"slot", slot}, {"bytes", info.total}, {"play_time", time},
                                {"sound_mode", SoundModeText(info.soundMode)}});
        else
            std::cout << slot << '\t' << info.total << '\t' << time << '\t' << SoundModeText(info.soundMode) << '\n';
        ++count;
    }
    // JSON mode prints no count line; the count is the length of the messages array.
    if (context.options.json) {
        Json document;
        document["memory"] = MemoryKey(context);
        document["messages"] = list;
        PrintJson(document);
        return kExitOk;
    }
    // Only rows on stdout, so that a script can read them line by line.
    std::cerr << context.MemoryName() << ": " << count << (count == 1 ? " message" : " messages") << '\n';
    return kExitOk;
}

// The steps run in order: load the volume, check the slot, ask CheckMessageExport whether the
// sound can be exported, and only then create the output. So a refused message leaves no file
// behind.
int RunExport(CliContext& context, const MessageRequest& request) {
    PlayerDevice* device = nullptr;
    if (const int status = ReadMessages(context, device); status != kExitOk) return status;
    if (!CheckSlots(device->LoadedVolume().Records(), {request.slot})) return kExitFailed;
    if (const int refusal = CheckMessageExport(device->LoadedVolume(), request.slot); refusal != 0) {
        std::cerr << "Message " << request.slot << " cannot be exported: " << ExportErrorText(refusal) << '\n';
        return kExitFailed;
    }
    OutputSink output(request.outputFile);
    if (!output.Open()) {
        std::cerr << "Cannot create " << output.Name() << ".\n";
        return kExitFailed;
    }
    ProgressLine line;
    // The line measures the bytes the callback receives against the WAV header plus the message's
    // sound bytes.
    line.Start("Exporting message " + std::to_string(request.slot),
               kWavHeaderBytes + MessageSoundBytes(device->LoadedVolume(), request.slot));
    std::uint64_t done = 0;
    // Each chunk moves the line on by its size and goes to the output. Write's result is returned
    // to ExportMessage.
    const int result = ExportMessage(device->LoadedVolume(), request.slot, [&](std::span<const std::uint8_t> bytes) {
        line.Update(done += bytes.size());
        return output.Write(bytes);
    });
    line.Finish();
    // A file that stops halfway would still play, cut short: none is better.
    const bool stopped = !device->StillAnswers();
    // When ExportMessage returned 0 but the player stopped or Close failed, the text shown for a
    // failed Close is kExportShortWrite: bytes still buffered failed to reach the file.
    if (result != 0 || stopped || !output.Close()) {
        output.Discard();
        std::cerr << (stopped ? std::string("The player stopped answering during the export.")
                              : output.Name() + ": " + ExportErrorText(result != 0 ? result : kExportShortWrite))
                  << ' ' << output.LeftBehindText() << '\n';
        // A player that stopped answering gets the no-player status, which is kept apart from a
        // plain failure.
        return stopped ? kExitNoPlayer : kExitFailed;
    }
    // The window's status lines; on stdout only when the sound does not go there.
    const std::string name = std::filesystem::path(request.outputFile).filename().string();
    (output.ToStandardOutput() ? std::cerr : std::cout) << "Saving to " << name << ".\nSaved to " << name << ".\n";
    return kExitOk;
}

// The list position (from 0) the window shows slot at: the messages in the slots before it.
int ListPosition(const RecordDirectory& records, int slot) {
    // For example, with messages in slots 1, 3 and 4, slot 4 is at position 2, because two
    // messages come before it.
    int position = 0;
    for (int i = 1; i < slot; ++i) position += IsMessageSlot(records, i) ? 1 : 0;
    return position;
}

// Detection loads and writes back the volume as the window does, but without compaction, since the
// deletion closes the gaps itself. All positions are worked out from the same directory, before
// anything is deleted.
int RunRemove(CliContext& context, const MessageRequest& request) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    TerminalFront detection(context, *device, "Detecting");
    if (const int status = DetectMessages(context, *device, detection, false); status != kExitOk) return status;
    if (!CheckSlots(device->LoadedVolume().Records(), request.slots)) return kExitFailed;
    std::vector<int> positions;
    // The set drops repeated slots and sorts them. For example, slots 4 4 1 give the positions of
    // slots 1 and 4 only, and the final check counts two.
    for (const int slot : std::set<int>(request.slots.begin(), request.slots.end()))
        positions.push_back(ListPosition(device->LoadedVolume().Records(), slot));
    TerminalDefragView view("Closing the gaps");
    const MessageDeletion deletion = DeleteMessages(device->LoadedVolume(), positions, view);
    view.Finish();
    const int deleted = deletion.deleted;
    const bool answers = device->StillAnswers();
    // Tables that did not read back as written may name the deleted messages still, or worse.
    if (!deletion.kept && answers) {
        std::cerr << kWriteBackFailedText << '\n';
        return kExitFailed;
    }
    // The count is printed before the checks below, so it is shown whatever status follows.
    std::cout << deleted << (deleted == 1 ? " message" : " messages") << " deleted.\n";
    if (!answers) {
        std::cerr << "The player stopped answering; detect it and check the volume.\n";
        return kExitNoPlayer;
    }
    // A missing cluster buffer has its own message here; every other refusal goes to
    // ReportCompactionRefusal.
    if (deletion.gaps == kCompactionNoBuffer) {
        std::cerr << "The messages left were not compacted: no memory for the cluster buffer.\n";
        return kExitFailed;
    }
    if (ReportCompactionRefusal(deletion.gaps)) return kExitFailed;
    // Succeeds only when every distinct position was deleted. For example, three asked and two
    // deleted end in a failure.
    return deleted == static_cast<int>(positions.size()) ? kExitOk : kExitFailed;
}

// The compaction happens inside the detection. Each pass calls front.CompactMessages, and
// front.moved counts the passes that moved something.
int RunDefrag(CliContext& context) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    TerminalFront front(context, *device, "Moving messages");
    if (const int status = DetectMessages(context, *device, front, true); status != kExitOk) return status;
    const int moved = front.moved;
    const bool refused = ReportCompactionRefusal(front.last);
    // Any refusal text is already printed, but a lost player takes precedence in the exit status.
    if (!device->StillAnswers()) {
        std::cerr << "The player stopped answering; detect it and check the volume.\n";
        return kExitNoPlayer;
    }
    if (refused) return kExitFailed;
    if (moved == 0) {
        std::cout << "No message was moved.\n";
    } else {
        std::cout << "Messages moved in " << moved << (moved == 1 ? " pass" : " passes") << ".\n";
    }
    // Reaching kDetectPassLimit moving passes means the last pass still moved something, so the
    // ring may still hold gaps.
    if (moved < kDetectPassLimit) return kExitOk;
    std::cerr << "The messages still moved in the last of " << kDetectPassLimit << " passes; run defrag again.\n";
    return kExitFailed;
}

// Mends a record system that the load refused, keeping the songs and every sound message.
int RunRepair(CliContext& context) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    // The journal check and the detection come before the question, so the user is only asked when
    // there is something to repair.
    if (const int status = CheckJournalReady(*device); status != kExitOk) return status;
    MemoryFound found;
    if (const int status = DetectChosenMemory(context, *device, found); status != kExitOk) return status;
    const std::string memory = std::string("The ") + context.MemoryName();
    if (!found.volumeValid) {
        std::cerr << memory << " holds no valid file system; only initialising it helps.\n";
        return kExitFailed;
    }
    if (found.recordsValid) {
        std::cout << "The record system of the " << context.MemoryName() << " is sound; nothing to repair.\n";
        return kExitOk;
    }
    const std::string question = "Repair the record system of the " + std::string(context.MemoryName()) +
                                 ", keeping the songs and the messages that are sound, and erase the rest of the ring?";
    CommandQuestions questions(context, "repair");
    // Declining, or having no terminal without --yes, ends with the failure status before the
    // repair starts.
    if (!questions.AskYesNo(Question::kRepairRecords, question)) return kExitFailed;
    TerminalDefragView view("Repairing the record system");
    const RecordRepair repair = RepairRecordSystem(device->LoadedVolume(), view);
    view.Finish();
    // The refusal is printed now but decides the exit status only at the end, after the repair
    // report.
    const bool refused = ReportCompactionRefusal(repair.compaction);
    // kRepairNoHeader means nothing was changed, so it is reported ahead of the check on the
    // player.
    if (repair.status == kRepairNoHeader) {
        std::cerr << memory << ": the songs leave no room for a ring of messages; only initialising it helps. "
                  << "Nothing was changed.\n";
        return kExitFailed;
    }
    if (!device->StillAnswers()) {
        std::cerr << "The player stopped answering; detect it and check the volume.\n";
        return kExitNoPlayer;
    }
    std::cout << RepairReport(repair) << '\n';
    return refused ? kExitFailed : kExitOk;
}

}  // namespace

void RegisterMessageCommands(CLI::App& app, CliContext& context) {
    // export and rm-message share one request through shared_ptr copies held by their callbacks.
    // context is captured by reference and must outlive app.
    auto request = std::make_shared<MessageRequest>();
    CLI::App* messages = app.add_subcommand(
        "messages", "List the voice messages, one row each on stdout: slot, bytes on the flash, play time, sound "
                    "mode; their count on stderr (writes nothing)");
    AddJsonFlag(*messages, context);
    // Each callback leaves its status in context.exitCode, and main returns it.
    messages->callback([&context] { context.exitCode = RunList(context); });

    CLI::App* exportCommand = app.add_subcommand(
        "export", "Save a voice message as an 8-bit mono WAV file at 9000 Hz, as \"Save Message\" does");
    exportCommand->add_option("SLOT", request->slot, "Slot of the message, as messages lists it")->required();
    exportCommand->add_option("-o,--output", request->outputFile, "WAV file to write; - for standard output")->required();
    exportCommand->footer("Example: zunova-cli export 1 -o message#1.wav");
    exportCommand->callback([&context, request] { context.exitCode = RunExport(context, *request); });

    CLI::App* rm = app.add_subcommand(
        "rm-message", "Delete voice messages by their slot, then close the gaps in the ring as the window does");
    rm->add_option("SLOT", request->slots, "Slots of the messages, as messages lists them")->required();
    rm->callback([&context, request] { context.exitCode = RunRemove(context, *request); });

    app.add_subcommand("defrag", "Move the voice messages together at the top of their ring, detecting the "
                                 "player again before each pass, ten passes at most")
        ->callback([&context] { context.exitCode = RunDefrag(context); });

    CLI::App* repair = app.add_subcommand(
        "repair-messages", "Mend a damaged record system without touching a song: keep every message whose "
                           "range and chain are sound, rebuild the directory and chains, erase the rest of the ring; "
                           "name each kept message whose sound it shortened");
    repair->footer("Asks first; without a terminal only --yes repairs. Exit status: 0 repaired or nothing to "
                   "repair, 1 refused or not possible, 2 no player.\nExample: zunova-cli --yes repair-messages");
    repair->callback([&context] { context.exitCode = RunRepair(context); });
}

}  // namespace zunova::cli

// The folders of the program form layers: a folder includes headers of its own layer and the
// ones below it, never above, and songs/ and messages/ not of each other. Only the window
// (ui/, diagnostics/) includes Qt.
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zunova::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What each folder may include, itself among them, from the bottom up.
const std::map<std::string, std::set<std::string>>& MayInclude() {
    // The table is built once, on the first call. Each folder's set includes the folder itself.
    // Folders missing from the table, such as tests, are never checked.
    static const std::map<std::string, std::set<std::string>> table = [] {
        // core is the stack every upper folder stands on. songs and messages each add only
        // themselves, so neither may include the other. cli gets no ui or diagnostics, while ui
        // and diagnostics may include each other.
        const std::set<std::string> core = {"portio", "device", "volume", "player"};
        std::set<std::string> window = core;
        window.insert({"songs", "messages", "ports", "ui", "diagnostics"});
        std::set<std::string> cli = core;
        cli.insert({"songs", "messages", "ports", "cli"});
        std::set<std::string> songs = core;
        songs.insert("songs");
        std::set<std::string> messages = core;
        messages.insert("messages");
        // emulator sees only portio, and ports sits above emulator and portio without device. So a
        // path like emulator/player.cpp including device/flash_port.h is a finding.
        return std::map<std::string, std::set<std::string>>{
            {"portio", {"portio"}},
            {"emulator", {"portio", "emulator"}},
            {"ports", {"portio", "emulator", "ports"}},
            {"device", {"portio", "device"}},
            {"volume", {"portio", "device", "volume"}},
            {"player", core},
            {"songs", songs},
            {"messages", messages},
            {"ui", window},
            {"diagnostics", window},
            {"cli", cli},
        };
    }();
    return table;
}

// Songs and messages work on the volume; the port below it is the player's alone.
bool ReachesThePort(const std::string& folder, const std::string& line) {
    // \b demands that no word character comes right before Port. So CountPorts() and Ports() do
    // not match, while "device.Port ( )" does, because spaces are allowed around the parentheses.
    static const std::regex portCall(R"(\bPort\s*\(\s*\))");
    if (folder != "songs" && folder != "messages") return false;
    // Only the text before the first "//" is searched, so "// device.Port() is the player's"
    // yields nothing. A line without "//" is searched whole, because find returns npos.
    const std::string code = line.substr(0, line.find("//"));
    return std::regex_search(code, portCall);
}

// One include that breaks the layering: "songs/a.cpp:3: includes messages/defrag.h"; or a
// reach past the volume: "songs/a.cpp:7: calls Port()".
std::vector<std::string> LayerFindings(const std::string& file, std::istream& text) {
    // The pattern is anchored to the line start with only whitespace before '#'. That makes a
    // commented-out include invisible, while "  #  include <songs/song_order.h>" still matches.
    // Group 1 is the path between either kind of bracket.
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    // The folder is the first path component; a file name without '/' is taken whole, finds no
    // rule and gives no findings.
    const std::string folder = file.substr(0, file.find('/'));
    const auto rules = MayInclude().find(folder);
    if (rules == MayInclude().end()) return {};
    const std::set<std::string>& allowed = rules->second;
    const bool window = folder == "ui" || folder == "diagnostics";

    std::vector<std::string> findings;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        // The Port() check runs on every line before the include match, and a line can yield both
        // findings.
        if (ReachesThePort(folder, line)) findings.push_back(file + ":" + std::to_string(number) + ": calls Port()");
        std::smatch match;
        if (!std::regex_search(line, match, include)) continue;
        const std::string header = match[1];
        const std::string top = header.substr(0, header.find('/'));
        // Only paths whose first component is a table folder count. <algorithm> has no slash, and
        // CLI/CLI.hpp has a top of "CLI", which the case-sensitive lookup does not find, so
        // neither is layered.
        const bool layered = header.find('/') != std::string::npos && MayInclude().contains(top);
        // A Qt header is one whose name starts with 'Q' and a letter, so both QString and
        // QtCore/QObject count. QtCore is not a table folder, so only this test catches that
        // second case.
        const bool qt = header.size() > 1 && header[0] == 'Q' && std::isalpha(static_cast<unsigned char>(header[1]));
        // A header that is both out of layer and Qt is reported once.
        if ((layered && !allowed.contains(top)) || (qt && !window))
            findings.push_back(file + ":" + std::to_string(number) + ": includes " + header);
    }
    return findings;
}

std::vector<std::string> LayerFindings(const std::string& file, const std::string& text) {
    std::istringstream stream(text);
    return LayerFindings(file, stream);
}

// Every .h and .cpp below the layered folders of root, in path order.
std::vector<std::string> TreeFindings(const std::filesystem::path& root) {
    // The set both sorts the paths and drops duplicates, which fixes the order of the findings.
    // Only folders named in the table are walked, so root/tests is never read.
    std::set<std::filesystem::path> files;
    for (const auto& [folder, allowed] : MayInclude()) {
        if (!std::filesystem::is_directory(root / folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            // Only .h and .cpp files are read, so an include written in notes.txt is ignored.
            if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) files.insert(entry.path());
        }
    }
    std::vector<std::string> findings;
    for (const std::filesystem::path& path : files) {
        std::ifstream text(path);
        // The path is made relative to the root and given '/' separators, which is the form
        // LayerFindings splits on to find the folder.
        const std::vector<std::string> found = LayerFindings(path.lexically_relative(root).generic_string(), text);
        findings.insert(findings.end(), found.begin(), found.end());
    }
    return findings;
}

TEST(Layers, NoFolderIncludesALayerAboveIt) {
    const std::filesystem::path root = ZUNOVA_SOURCE_ROOT;
    // Without this check, a wrong root would skip every folder and the test would pass with no
    // findings.
    ASSERT_TRUE(std::filesystem::is_directory(root / "volume")) << root;
    const std::vector<std::string> findings = TreeFindings(root);
    // Each finding becomes its own failure, so a breaking tree lists every file and line, not just
    // a count.
    for (const std::string& finding : findings) ADD_FAILURE() << finding;
    EXPECT_THAT(findings, IsEmpty());
}

TEST(Layers, TellsEachIncludeThatBreaksTheOrder) {
    struct Case {
        const char* file;
        const char* line;
        bool breaks;
        const char* finding = nullptr;  // when not the include itself
    };
    const Case cases[] = {
        {"device/flash_port.h", "#include \"volume/geometry.h\"", true},
        {"volume/volume.cpp", "#include \"player/player_device.h\"", true},
        {"volume/volume.cpp", "#include \"songs/play_list.h\"", true},
        {"player/player_device.h", "#include \"messages/defrag.h\"", true},
        {"songs/song_library.cpp", "#include \"messages/defrag.h\"", true},
        {"messages/defrag.cpp", "  #  include <songs/song_order.h>", true},
        {"songs/song_library.cpp", "#include \"ui/main_window.h\"", true},
        {"messages/defrag.cpp", "#include \"cli/hex_dump.h\"", true},
        {"cli/main.cpp", "#include \"ui/appearance.h\"", true},
        {"portio/port_io.h", "#include \"device/chip_table.h\"", true},
        {"portio/direct_port.cpp", "#include \"emulator/player.h\"", true},
        {"emulator/player.cpp", "#include \"device/flash_port.h\"", true},
        {"volume/fat_table.cpp", "#include <QString>", true},
        {"cli/main.cpp", "#include <QtCore/QObject>", true},
        {"device/flash_port.h", "#include \"portio/port_io.h\"", false},
        {"volume/volume.h", "#include \"device/flash_memory.h\"", false},
        {"player/player_device.h", "#include \"volume/volume.h\"", false},
        {"songs/song_library.cpp", "#include \"player/player_device.h\"", false},
        {"messages/defrag.h", "#include \"player/interaction.h\"", false},
        {"ui/main_window.cpp", "#include \"diagnostics/debug_window.h\"", false},
        {"diagnostics/debug_window.h", "#include \"ui/draggable_dialog.h\"", false},
        {"ui/main_window.cpp", "#include <QMessageBox>", false},
        {"ports/select.cpp", "#include \"emulator/player.h\"", false},
        {"ports/select.h", "#include \"portio/ppdev_port.h\"", false},
        {"cli/cli_context.h", "#include \"ports/select.h\"", false},
        {"ui/main.cpp", "#include \"ports/select.h\"", false},
        {"portio/ppdev_port.cpp", "#include \"ports/select.h\"", true},
        {"emulator/player.cpp", "#include \"ports/port_backends.h\"", true},
        {"player/player_device.cpp", "#include \"ports/select.h\"", true},
        {"ports/select.cpp", "#include \"device/flash_port.h\"", true},
        {"volume/volume.cpp", "#include <algorithm>", false},
        {"volume/volume.cpp", "// #include \"songs/play_list.h\" was here", false},
        {"cli/command_support.h", "#include <CLI/CLI.hpp>", false},
        {"songs/song_download.cpp", "    device.Port().EraseRange(address, bytes);", true, "calls Port()"},
        {"messages/record_repair.cpp", "device.Port ( ).ReadRange(a, n, image.data());", true, "calls Port()"},
        {"songs/song_library.cpp", "if (!library.Device().Port().ReadyFault()) return;", true, "calls Port()"},
        {"songs/song_download.cpp", "    device.LoadedVolume().EraseCluster(c);", false},
        {"messages/defrag.cpp", "    // device.Port() is the player's, not ours", false},
        {"songs/song_download.cpp", "    const int ports = CountPorts();", false},
        {"player/player_initialize.cpp", "    if (device.Port().ReadyFault()) return;", false},
        {"cli/cluster_read.cpp", "    if (device->Port().ReadyFault()) return 1;", false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> findings = LayerFindings(c.file, std::string("\n") + c.line + "\n");
        // With no finding text given, the expected report is "includes" plus the header cut out of
        // the case line. For example, "#include <QString>" becomes "includes QString".
        if (c.breaks && c.finding != nullptr)
            EXPECT_THAT(findings, ElementsAre(std::string(c.file) + ":2: " + c.finding)) << c.file << " | " << c.line;
        else if (c.breaks)
            EXPECT_THAT(findings, ElementsAre(std::string(c.file) + ":2: includes " + std::regex_replace(c.line, std::regex(R"(^.*[<"]([^>"]+)[>"].*$)"), "$1")))
                << c.file << " | " << c.line;
        else
            EXPECT_THAT(findings, IsEmpty()) << c.file << " | " << c.line;
    }
}

TEST(Layers, FindsTheFileAndLineInATree) {
    const ScratchDir root;
    std::filesystem::create_directories(root.Path() / "volume");
    std::filesystem::create_directories(root.Path() / "songs");
    std::filesystem::create_directories(root.Path() / "tests" / "volume");
    std::ofstream(root / "volume/fat_table.h") << "#pragma once\n\n#include \"device/chip_table.h\"\n";
    std::ofstream(root / "volume/volume.cpp") << "#include \"volume/volume.h\"\n\n#include \"songs/play_info.h\"\n"
                                                 "#include \"volume/fat_table.h\"\n#include \"player/player_device.h\"\n";
    // songs may include player, so this file adds no finding, and neither does fat_table.h, whose
    // device include is allowed for volume.
    std::ofstream(root / "songs/song_download.cpp") << "#include \"player/player_device.h\"\n";
    std::ofstream(root / "songs/notes.txt") << "#include \"ui/main_window.h\"\n";
    // Tests are no layer: they may include anything.
    std::ofstream(root / "tests/volume/volume_test.cpp") << "#include \"ui/main_window.h\"\n";
    // Path order puts songs/ before volume/, but only volume.cpp has findings, each at its own
    // line.
    EXPECT_THAT(TreeFindings(root.Path()), ElementsAre("volume/volume.cpp:3: includes songs/play_info.h",
                                                        "volume/volume.cpp:5: includes player/player_device.h"));
}

}  // namespace
}  // namespace zunova::testing

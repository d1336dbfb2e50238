// What a user finds beside the programs: every command of zunova-cli and zunova-emu in its
// manual page and in the bash completion, and the manual page's sections on the environment,
// the files, the exit statuses and fault reports.
#include "support/cli_run.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zunova {
namespace {

using ::testing::HasSubstr;

// ZUNOVA_SOURCE_ROOT is supplied by the build, so the manual pages and the completion script
// checked here are the ones in the source tree.
const std::string kSource = ZUNOVA_SOURCE_ROOT;
const std::string kCompletion = kSource + "/packaging/bash-completion/zunova-cli";

// The commands a program's --help lists under "Subcommands:".
std::vector<std::string> HelpCommands(const std::string& program, const testing::ScratchDir& dir) {
    // Only stdout is parsed. If it has no "Subcommands:" heading, find returns npos and substr
    // throws std::out_of_range, so the test fails with an exception rather than an empty list.
    const std::string help = testing::RunProgram(program, "--help", dir).out;
    std::vector<std::string> commands;
    std::istringstream lines(help.substr(help.find("Subcommands:")));
    // A row is exactly two spaces, then a lower-case name of letters and hyphens, then a space. "
    // repair-messages ..." yields "repair-messages". A wrapped description indented further fails
    // at the third character and is skipped.
    const std::regex row("^  ([a-z][a-z-]*) .*");
    std::string heading;
    std::getline(lines, heading);  // "Subcommands:"; the list ends at the first empty line
    // Stops at the first empty line or at the end of the text. Lines inside the list that do not
    // match the pattern are passed over, not taken as its end.
    for (std::string line; std::getline(lines, line) && !line.empty();)
        if (std::smatch match; std::regex_match(line, match, row)) commands.push_back(match[1]);
    return commands;
}

// What the completion offers for the words typed so far, the last one being completed;
// bash-completion's helpers are stood in for, so that the script alone is tested.
std::string Complete(const std::string& function, const std::string& words, const testing::ScratchDir& dir) {
    // The stub _init_completion fills cur, prev, words and cword from COMP_WORDS, and the empty
    // _filedir adds no file names. COMP_CWORD is the last index, so for "zunova-cli re" it is 1
    // and cur is "re". words goes into the array unquoted, so a trailing '' becomes an empty word
    // to complete.
    const std::string script =
        "_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; "
        "words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; }; _filedir() { :; }; source " + kCompletion +
        "; COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " + function +
        "; echo \"${COMPREPLY[*]}\"";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before bash reads it.
    std::ofstream(dir / "complete.sh") << script;
    // The reply comes back as one line, with the COMPREPLY entries joined by single spaces.
    return testing::RunProgram("bash", dir / "complete.sh", dir).out;
}

TEST(CliDocsTest, ManualPagesAndCompletionListEveryCommand) {
    testing::ScratchDir dir;
    const struct {
        const char* program;
        const char* page;
        const char* function;
    } tools[] = {{ZUNOVA_CLI, "zunova-cli.1", "_zunova_cli"}, {ZUNOVA_EMU, "zunova-emu.1", "_zunova_emu"}};
    for (const auto& tool : tools) {
        const std::vector<std::string> commands = HelpCommands(tool.program, dir);
        ASSERT_GT(commands.size(), 5u) << tool.program;
        const std::string page = testing::ReadWholeFile(kSource + "/packaging/" + tool.page);
        const std::string word = tool.function == std::string("_zunova_cli") ? "zunova-cli" : "zunova-emu";
        // Completing an empty word right after the program name asks for every command the script
        // offers.
        std::string offered = " " + Complete(tool.function, word + " ''", dir);
        // With a space in front and the newline turned into a space, each offered word has a space
        // on both sides. " read " then matches only the whole word, never the start of "readback".
        std::replace(offered.begin(), offered.end(), '\n', ' ');
        for (const std::string& command : commands) {
            SCOPED_TRACE(tool.page + std::string(": ") + command);
            // The command must open a .B, .BI or .BR line and be followed by a space or the line
            // end, so an entry for "format-card" does not count for "format". Names hold only
            // letters and hyphens, so they add no regex syntax to the pattern.
            EXPECT_TRUE(std::regex_search(page, std::regex("\n\\.B[IR]? " + command + "( |\n)")));
            EXPECT_THAT(offered, HasSubstr(" " + command + " "));
        }
    }
}

TEST(CliDocsTest, CompletionOffersOptionsMemoriesAndPorts) {
    testing::ScratchDir dir;
    const struct {
        const char* words;
        const char* offered;
    } cases[] = {
        {"zunova-cli re", "repair-messages read restore\n"},
        {"zunova-cli --memory ''", "internal card\n"},
        {"zunova-cli --port di", "direct direct:0x378 direct:0x278 direct:0x3BC\n"},
        {"zunova-cli --port emulator:x ls --j", "--json\n"},
        {"zunova-cli --memory card format --q", "--quality\n"},
        {"zunova-emu --memory ''", "internal card\n"},
        {"zunova-emu create --port-mode ''", "ecp ps2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const std::string function = std::string(c.words).starts_with("zunova-cli") ? "_zunova_cli" : "_zunova_emu";
        EXPECT_EQ(Complete(function, c.words, dir), c.offered);
    }
}

TEST(CliDocsTest, ManualPageTellsEnvironmentFilesExitStatusesAndReports) {
    const std::string page = testing::ReadWholeFile(kSource + "/packaging/zunova-cli.1");
    for (const char* part : {".SH ENVIRONMENT", "ZUNOVA_PORT", "ZUNOVA_TRACE", "XDG_STATE_HOME", "XDG_DATA_HOME",
                             ".SH FILES", ".pending", ".player.lock", "zunova/player", ".SH EXIT STATUS",
                             ".SH REPORTING A FAULT", "selftest", "\\-\\-trace"})
        EXPECT_THAT(page, HasSubstr(part));
    // Searches only from the EXIT STATUS heading on. Without the heading, find gives npos and
    // substr throws, after the check above has already reported the heading missing.
    const std::string statuses = page.substr(page.find(".SH EXIT STATUS"));
    // Each status must end its .B line, so the check for ".B 1\n" is not met by a line ".B 10".
    for (const char* status : {"0", "1", "2", "3", "4", "64"})
        EXPECT_THAT(statuses, HasSubstr(".B " + std::string(status) + "\n")) << status;
}

}  // namespace
}  // namespace zunova

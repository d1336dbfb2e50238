// selftest: checks the link to a player from the port up, one line per check, for a user
// whose player misbehaves and for the bug report that follows. Reads only, unless --write
// asks for a program-read-erase cycle on one free cluster, which is left erased.
#include "cli/cli_context.h"
#include "cli/command_support.h"
#include "cli/json_output.h"
#include "cli/progress_line.h"
#include "player/self_test.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace zunova::cli {

namespace {

const char* VerdictText(SelfTestFinding::Verdict verdict) {
    switch (verdict) {
    case SelfTestFinding::Verdict::kPass: return "PASS";
    case SelfTestFinding::Verdict::kFail: return "FAIL";
    case SelfTestFinding::Verdict::kSkip: return "SKIP";
    }
    return "";
}

// The checks' lines as they come, under a progress line of the steps; with --json, one
// document at the end instead.
class SelfTestLines : public SelfTestWatch {
public:
    explicit SelfTestLines(bool json) : json_(json) {}
    void Step(const std::string& what, int number) override {
        line_.Start(what, kSelfTestSteps, ProgressLine::Unit::kCount, "steps");
        line_.Update(static_cast<std::uint64_t>(number));
        lastStep_ = number;
    }
    void Found(const SelfTestFinding& finding) override {
        if (json_) return;
        line_.Clear();
        std::cout << VerdictText(finding.verdict) << "  " << finding.text << '\n' << std::flush;
    }
    // Ends the progress line, full when the test got to its last step.
    void Finish() {
        if (lastStep_ == kSelfTestSteps - 1) line_.Update(kSelfTestSteps);
        line_.Finish();
    }

private:
    bool json_;
    int lastStep_ = -1;
    ProgressLine line_;
};

int RunSelftest(CliContext& context, bool write) {
    PlayerDevice* device = context.OpenDevice();
    if (device == nullptr) return kExitFailed;
    if (write)
        if (const int status = CheckJournalReady(*device); status != kExitOk) return status;
    SelfTestOptions options;
    options.write = write;
    options.accesses = [&context]() -> std::uint64_t {
        const RecordingPort* counter = context.Counter();
        return counter != nullptr ? counter->Writes() + counter->Reads() : 0;
    };
    SelfTestLines lines(context.options.json);
    const std::vector<SelfTestFinding> findings = RunSelfTest(*device, options, lines);
    bool failed = false;
    Json checks = Json::array();
    for (const SelfTestFinding& finding : findings) {
        failed = failed || finding.verdict == SelfTestFinding::Verdict::kFail;
        checks.push_back(Json{{"verdict", VerdictText(finding.verdict)}, {"text", finding.text}});
    }
    lines.Finish();
    if (context.options.json) {
        Json document;
        document["passed"] = !failed;
        document["checks"] = checks;
        PrintJson(document);
    }
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

void RegisterSelftestCommand(CLI::App& app, CliContext& context) {
    auto write = std::make_shared<bool>(false);
    CLI::App* selftest = app.add_subcommand(
        "selftest", "Check the player without changing it: presence and version, every chip of both memories, "
                    "the system pages read twice, a free cluster erased, the port's speed; one line per check "
                    "(exit status 1 on any failure)");
    selftest->add_flag("--write", *write,
                       "Also program, read back and erase one free cluster (left erased, as free clusters are)");
    AddJsonFlag(*selftest, context);
    selftest->footer("Example: zunova-cli --trace t.txt selftest");
    selftest->callback([&context, write] { context.exitCode = RunSelftest(context, *write); });
}

}  // namespace zunova::cli

#include "engine/action_command.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/action_event.h"
#include "tests/support/temp_dir.h"

namespace {

const std::atomic<bool> kNoStop{false};

CommandOutcome runFor(const std::vector<std::string>& argv, int timeoutMs = 5000, std::size_t cap = 4096,
                      const std::vector<std::string>& env = {})
{
    return ActionCommand::run(argv, env, std::chrono::milliseconds(timeoutMs), cap, kNoStop);
}

std::vector<std::string> splitAtNul(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
        out.push_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    return out;
}

bool processGone(pid_t pid)
{
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST(ActionCommand, HangingCommandIsKilledWithWhatItStarted)
{
    // The shell prints the pid of a child it leaves running in its group.
    const auto began = std::chrono::steady_clock::now();
    const CommandOutcome out = runFor({"sh", "-c", "sleep 30 & echo $!; sleep 30"}, 300);
    EXPECT_TRUE(out.started);
    EXPECT_TRUE(out.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    const pid_t child = static_cast<pid_t>(std::stol(out.output));
    EXPECT_TRUE(processGone(child)) << "the command's own child survived the timeout";
}

TEST(ActionCommand, MegabytesOfOutputAreReadButOnlyTheCapKept)
{
    const CommandOutcome out = runFor({"head", "-c", "5000000", "/dev/zero"}, 10000, 4096);
    EXPECT_FALSE(out.timedOut);
    EXPECT_EQ(out.exitStatus, 0);
    EXPECT_EQ(out.outputTotal, 5000000u);
    EXPECT_EQ(out.output.size(), 4096u);
}

TEST(ActionCommand, ExitStatusSignalAndOutput)
{
    struct Case {
        std::vector<std::string> argv;
        int exitStatus;
        int signal;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"sh", "-c", "echo failing >&2; exit 3"}, 3, 0, "failing\n"},
        {{"true"}, 0, 0, ""},
        {{"sh", "-c", "kill -TERM $$"}, -1, SIGTERM, ""},
    };
    for (const Case& c : cases) {
        const CommandOutcome out = runFor(c.argv);
        EXPECT_TRUE(out.started) << c.argv.back();
        EXPECT_EQ(out.exitStatus, c.exitStatus) << c.argv.back();
        EXPECT_EQ(out.signal, c.signal) << c.argv.back();
        EXPECT_EQ(out.output, c.output) << c.argv.back();
    }
}

TEST(ActionCommand, MissingProgramIsReportedNotRun)
{
    const CommandOutcome out = runFor({"/nonexistent/tellurivane-action"});
    EXPECT_FALSE(out.started);
    EXPECT_FALSE(out.error.empty());
}

// Values full of quotes, blanks and shell syntax reach the program as they
// are, as arguments and in the environment: nothing is run through a shell.
TEST(ActionCommand, PlaceholderValuesReachTheProgramUnchanged)
{
    testsupport::TempDir dir;
    const std::string marker = dir.path() + "/injected";
    ActionEvent event;
    event.host = "it's a \"quoted\" host";
    event.service = "  spaced   out  ";
    event.status = "$(touch " + marker + ")";
    event.detail = "`touch " + marker + "`; touch " + marker + " | & > < * ? \\ {host} \n new line";
    event.since = "2026-12-15 19:00:00";
    const std::vector<std::string> argv =
        expandPlaceholders({"printf", "%s\\0", "{host}", "{service}", "{status}", "{detail}", "[{since}]", "{nope}"},
                           event);
    const CommandOutcome out = runFor(argv, 5000, 1 << 16, eventEnvironment(event));
    ASSERT_EQ(out.exitStatus, 0) << out.error;
    const std::vector<std::string> expected = {event.host,   event.service, event.status,
                                               event.detail, "[" + event.since + "]", "{nope}"};
    EXPECT_EQ(splitAtNul(out.output), expected);

    const CommandOutcome env = runFor({"sh", "-c", "printf '%s\\0' \"$TELLURIVANE_DETAIL\" \"$TELLURIVANE_EVENT\""},
                                      5000, 1 << 16, eventEnvironment(event));
    EXPECT_EQ(splitAtNul(env.output), (std::vector<std::string>{event.detail, "start"}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ActionCommand, StopEndsARunningCommand)
{
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    const CommandOutcome out =
        ActionCommand::run({"sleep", "30"}, {}, std::chrono::milliseconds(60000), 100, stop);
    stopper.join();
    EXPECT_TRUE(out.timedOut);
}

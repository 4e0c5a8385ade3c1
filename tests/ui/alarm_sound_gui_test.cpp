// The alarm sound through the desktop's sound service: a PulseAudio server
// of the test's own with a null sink, whose monitor the test records while
// the alarm plays. The recording must not be silent, and a sound server that
// hangs must not hold up the caller.
#include "ui/alarm_sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/gui_support.h"
#include "tests/support/temp_dir.h"

// The inherited environment, copied into each child's environment after the extra entries.
extern char** environ;

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

// Asks the shell's command -v whether the program can be found; its output is thrown away and only
// exit status 0 counts as found.
bool OnPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process with extra environment, ended (SIGTERM) with the object.
class Child {
public:
    // Spawns args[0], searched on PATH, with stdout and stderr both going to the log file; if
    // spawning fails pid_ is -1, so ok() is false and stop() does nothing.
    Child(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const std::string& log)
    {
        // The extra entries come ahead of any inherited entry of the same name, so a lookup that
        // scans from the start finds them first.
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        // argv and envp point into args and env, which stay alive until posix_spawnp has returned.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both descriptors open the log with O_APPEND, so the two streams add to the end of one
        // file instead of writing over each other.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // SIGCONT comes first because a child frozen with SIGSTOP would keep SIGTERM pending and
    // waitpid would block; resetting pid_ makes a second call, as from the destructor after an
    // explicit stop, do nothing.
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The largest absolute sample of a 16-bit PCM WAV file (0 when unreadable).
int Loudest(const std::string& path)
{
    // A missing or empty file gives an empty string, no "data" tag and so 0.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos)
        return 0;
    int loudest = 0;
    // Samples begin after the four-byte tag and its four-byte size; each is a little-endian pair,
    // and a final odd byte is left out. Example: bytes 0x18 0xFC give 0xFC18, read as int16 -1000
    // and counted as 1000.
    for (std::size_t i = data + 8; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest;
}

class AlarmSoundTest : public ::testing::Test {
protected:
    // When a tool is missing, GTEST_SKIP ends SetUp and the test body does not run.
    void SetUp() override
    {
        if (!OnPath("pulseaudio") || !OnPath("parecord") || !OnPath("pactl"))
            GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
        socket_ = dir_ / "native";
        std::filesystem::create_directories(dir_ / "home");
        std::filesystem::create_directories(dir_ / "run");
        ::chmod((dir_ / "run").c_str(), 0700);
        // The server stays in the foreground so the spawned pid is the server itself, which the
        // hung-server test freezes and TearDown ends; -n skips the default configuration, so only
        // the null sink tvnull and a Unix socket in the temporary directory, open to anonymous
        // clients, are loaded, and HOME and the XDG directories point into that directory too.
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--use-pid-file=no", "-L", "module-null-sink sink_name=tvnull",
                                     "-L", "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"},
            std::vector<std::string>{"HOME=" + dir_ / "home", "XDG_RUNTIME_DIR=" + dir_ / "run",
                                     "XDG_CONFIG_HOME=" + dir_ / "home"},
            dir_ / "pulseaudio.log");
        ASSERT_TRUE(server_->ok());
        // The socket file appears once the server listens; up to ten seconds are allowed.
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(socket_); }, 10s)) << "pulseaudio did not start";
        // The sound service the program finds is ours.
        const char* old = std::getenv("PULSE_SERVER");
        // The earlier PULSE_SERVER is kept so TearDown can put it back.
        oldServer_ = old != nullptr ? old : "";
        hadServer_ = old != nullptr;
        ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        // PULSE_SERVER is inherited by pactl and parecord, so both talk to this server; making
        // tvnull the default sink sends playback that names no device to it.
        ASSERT_EQ(std::system("pactl set-default-sink tvnull >/dev/null 2>&1"), 0);
    }

    void TearDown() override
    {
        if (hadServer_)
            ::setenv("PULSE_SERVER", oldServer_.c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
        // The recorder is stopped while the server still runs, and only then the server.
        recorder_.reset();
        server_.reset();
    }

    void record()
    {
        // Records the monitor of tvnull as 16-bit mono WAV, the layout Loudest reads sample by
        // sample.
        recorder_ = std::make_unique<Child>(
            std::vector<std::string>{"parecord", "-d", "tvnull.monitor", "--format=s16le", "--rate=44100",
                                     "--channels=1", "--file-format=wav", dir_ / "recorded.wav"},
            std::vector<std::string>{}, dir_ / "parecord.log");
        ASSERT_TRUE(recorder_->ok());
        // Gives the recorder half a second before the alarm is played.
        testsupport::Pump(500ms);
    }

    int stopRecording()
    {
        // parecord writes the WAV header's sizes when it is told to stop.
        recorder_->stop();
        // stop() has waited for parecord to exit, so the file is complete when it is read.
        return Loudest(dir_ / "recorded.wav");
    }

    static std::string alarmFile() { return std::string(TV_SOURCE_DIR) + "/resources/houston.wav"; }

    testsupport::TempDir dir_;
    std::string socket_;
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> recorder_;
    std::string oldServer_;
    bool hadServer_ = false;
};

} // namespace

TEST_F(AlarmSoundTest, IsHeardThroughTheSoundService)
{
    record();
    {
        AlarmSound sound(alarmFile());
        EXPECT_TRUE(sound.play());
        // Either count moving ends the wait, so a failure shows up in the two checks below rather
        // than as a fifteen-second timeout.
        EXPECT_TRUE(WaitFor([&] { return sound.played() == 1 || sound.failed() > 0; }, 15s));
        EXPECT_EQ(sound.failed(), 0);
        EXPECT_EQ(sound.played(), 1);
    }
    // The loudest sample must exceed 1000, out of a 16-bit maximum of 32767.
    EXPECT_GT(stopRecording(), 1000) << "the recording of the sink is silent";
}

TEST_F(AlarmSoundTest, AHungSoundServerDoesNotHoldUpTheCaller)
{
    ::kill(server_->pid(), SIGSTOP);
    // The server was frozen with SIGSTOP just before, so any call that waited for it would hang.
    AlarmSound sound(alarmFile());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sound.play());
    EXPECT_TRUE(sound.play());
    // Both play() calls, the second while the first is unanswered, must return within a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    testsupport::Pump(300ms);
    // After 300 ms with the server frozen, neither counter may have moved.
    EXPECT_EQ(sound.played() + sound.failed(), 0) << "nothing can have played yet";
    ::kill(server_->pid(), SIGCONT);
    // Once the server runs again, at least one playback must reach an outcome.
    EXPECT_TRUE(WaitFor([&] { return sound.played() + sound.failed() > 0; }, 15s));
}

TEST_F(AlarmSoundTest, WithoutTheFileItBeepsAtOnce)
{
    // The file is asked for in the temporary directory, where nothing has created it.
    AlarmSound sound(dir_ / "missing.wav");
    EXPECT_FALSE(sound.play());
}

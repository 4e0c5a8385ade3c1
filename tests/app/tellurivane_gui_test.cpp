// Starts the real program twice on the test display with its per-user
// directories in a temporary place: the second copy must show the warning
// and stay out of the log while the first keeps running.
#include "core/translations.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "storage/database_manager.h"
#include "tests/core/core_test_util.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/gui_support.h"

extern char** environ;

namespace {

// Just enough of Xlib, loaded at run time, to list the top-level windows of
// another process with their titles. The test binary does not link Xlib.
class X11Windows {
public:
    X11Windows()
    {
        lib_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (lib_ == nullptr)
            return;
        load(openDisplay_, "XOpenDisplay");
        load(closeDisplay_, "XCloseDisplay");
        load(defaultRoot_, "XDefaultRootWindow");
        load(queryTree_, "XQueryTree");
        load(internAtom_, "XInternAtom");
        load(getProperty_, "XGetWindowProperty");
        load(free_, "XFree");
        if (openDisplay_ && closeDisplay_ && defaultRoot_ && queryTree_ && internAtom_ &&
            getProperty_ && free_)
            display_ = openDisplay_(nullptr);
    }
    ~X11Windows()
    {
        if (display_ != nullptr)
            closeDisplay_(display_);
        if (lib_ != nullptr)
            ::dlclose(lib_);
    }
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool ok() const { return display_ != nullptr; }

    /// Titles of the top-level windows that the given process created.
    std::vector<std::string> titlesOf(pid_t pid)
    {
        std::vector<std::string> titles;
        const unsigned long pidAtom = internAtom_(display_, "_NET_WM_PID", 0);
        const unsigned long nameAtom = internAtom_(display_, "_NET_WM_NAME", 0);
        unsigned long root = 0, parent = 0;
        unsigned long* children = nullptr;
        unsigned int count = 0;
        if (queryTree_(display_, defaultRoot_(display_), &root, &parent, &children, &count) == 0)
            return titles;
        for (unsigned int i = 0; i < count; ++i) {
            const std::string owner = property(children[i], pidAtom);
            if (owner.size() < sizeof(long) || *reinterpret_cast<const long*>(owner.data()) != pid)
                continue;
            const std::string title = property(children[i], nameAtom);
            if (!title.empty())
                titles.push_back(title);
        }
        if (children != nullptr)
            free_(children);
        return titles;
    }

private:
    template <typename F>
    void load(F& fn, const char* name)
    {
        fn = reinterpret_cast<F>(::dlsym(lib_, name));
    }

    std::string property(unsigned long window, unsigned long atom)
    {
        unsigned long type = 0, items = 0, after = 0;
        int format = 0;
        unsigned char* data = nullptr;
        const unsigned long anyType = 0;
        if (getProperty_(display_, window, atom, 0, 1024, 0, anyType, &type, &format, &items,
                         &after, &data) != 0 || data == nullptr)
            return {};
        // 32-bit items arrive as longs, as Xlib does on every platform.
        const std::size_t unit = format == 32 ? sizeof(long) : format / 8;
        std::string value(reinterpret_cast<const char*>(data), items * unit);
        free_(data);
        return value;
    }

    void* lib_ = nullptr;
    void* display_ = nullptr;
    void* (*openDisplay_)(const char*) = nullptr;
    int (*closeDisplay_)(void*) = nullptr;
    unsigned long (*defaultRoot_)(void*) = nullptr;
    int (*queryTree_)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
                      unsigned int*) = nullptr;
    unsigned long (*internAtom_)(void*, const char*, int) = nullptr;
    int (*getProperty_)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
                        unsigned long*, int*, unsigned long*, unsigned long*,
                        unsigned char**) = nullptr;
    int (*free_)(void*) = nullptr;
};

// One started copy of the program, killed and reaped at the end.
class Program {
public:
    Program(const std::string& exe, const std::vector<std::string>& env, const std::string& output)
    {
        std::vector<char*> envp;
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        std::string arg0 = exe;
        char* argv[] = {arg0.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool running()
    {
        if (pid_ <= 0)
            return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0)
            return true;
        pid_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
};

// The text the program shows for a key in a language, with its fallbacks.
std::string shownText(const std::string& langDir, const std::string& code, const std::string& key)
{
    for (const std::string& c : {code, std::string("en")}) {
        const auto entries = Translations::parse(apptest::readFile(langDir + "/" + c + ".lng"));
        if (const auto it = entries.find(key); it != entries.end())
            return it->second;
    }
    return key;
}

bool hasTitle(const std::vector<std::string>& titles, const std::string& title)
{
    for (const auto& t : titles)
        if (t == title)
            return true;
    return false;
}

// The test's own environment (display, authority, session bus) with the
// program's per-user places moved into root: settings in root/config (German),
// data in dataHome, runtime files in root/run.
// runtimeDir: $XDG_RUNTIME_DIR, or none (unset) for the fallbacks.
std::vector<std::string> programEnvironment(const apptest::TempDir& root, const std::string& dataHome,
                                            const std::optional<std::string>& runtimeDir)
{
    if (runtimeDir)
        ::mkdir(runtimeDir->c_str(), 0700);
    ::mkdir((root / "config").c_str(), 0700);
    // The warning must come in the language of the settings.
    apptest::writeFile(root / "config/tellurivane.conf", "[General]\nLanguage=de\n");
    const std::vector<std::pair<std::string, std::string>> moved = {
        {"HOME", root.path()},
        {"XDG_CONFIG_HOME", root / "config"},
        {"XDG_DATA_HOME", dataHome},
        {"XDG_RUNTIME_DIR", runtimeDir.value_or("")},
        {"XDG_CACHE_HOME", root / "cache"},
        {"TMPDIR", root.path()},
        {"NO_AT_BRIDGE", "1"},
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& m : moved)
            replaced = replaced || m.first == name;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& m : moved)
        if (m.first != "XDG_RUNTIME_DIR" || runtimeDir)
            env.push_back(m.first + "=" + m.second);
    return env;
}

std::vector<std::string> programEnvironment(const apptest::TempDir& root, const std::string& dataHome)
{
    return programEnvironment(root, dataHome, root / "run");
}

// Every test starts the real program on the test display and reads its
// windows' titles; without the program or a display there is nothing to see.
class TellurivaneGuiTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (::access(exe.c_str(), X_OK) != 0)
            GTEST_SKIP() << "the program is not built: " << exe;
        if (std::getenv("DISPLAY") == nullptr || !x11.ok())
            GTEST_SKIP() << "no X display to inspect";
    }

    /// Waits until the program shows a window with one of the titles, or ends.
    bool waitForTitle(Program& program, const std::vector<std::string>& titles)
    {
        return testsupport::WaitFor(
            [&] {
                if (!program.running())
                    return true;
                const auto shown = x11.titlesOf(program.pid());
                return std::any_of(titles.begin(), titles.end(), [&](const auto& t) { return hasTitle(shown, t); });
            },
            std::chrono::seconds(30));
    }

    const std::string exe = std::string(TV_BIN_DIR) + "/tellurivane";
    const std::string langDir = std::string(TV_BIN_DIR) + "/lang";
    X11Windows x11;
};

} // namespace

TEST_F(TellurivaneGuiTest, SecondInstanceWarnsAndLeavesTheFirstAndTheLogAlone)
{
    apptest::TempDir root;
    const std::vector<std::string> env = programEnvironment(root, root / "data");
    const std::string windowTitle = shownText(langDir, "de", "app.window_title");
    const std::string warningTitle = shownText(langDir, "de", "dialog.warning");
    const std::string log = root / "run/tellurivane.log";

    Program first(exe, env, root / "first.out");
    ASSERT_GT(first.pid(), 0);
    ASSERT_TRUE(waitForTitle(first, {windowTitle}));
    ASSERT_TRUE(first.running()) << apptest::readFile(root / "first.out");
    ASSERT_EQ(::access(log.c_str(), F_OK), 0) << "the first copy keeps a log";
    const std::string logBefore = apptest::readFile(log);

    Program second(exe, env, root / "second.out");
    ASSERT_GT(second.pid(), 0);
    ASSERT_TRUE(waitForTitle(second, {warningTitle}));
    EXPECT_TRUE(second.running()) << "the warning waits for the user";
    EXPECT_FALSE(hasTitle(x11.titlesOf(second.pid()), windowTitle)) << "no main window";
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(hasTitle(x11.titlesOf(first.pid()), windowTitle));
    EXPECT_EQ(apptest::readFile(log), logBefore);
    EXPECT_EQ(apptest::readFile(root / "second.out").find("[INFO]"), std::string::npos);
}

// A second copy is refused even where it does not meet the first one's
// runtime directory: another user planted the temporary one, or the copies
// run with different runtime directories. Either way they share the database.
TEST_F(TellurivaneGuiTest, SecondInstanceIsRefusedWhateverItsRuntimeDirectory)
{
    const std::string windowTitle = shownText(langDir, "de", "app.window_title");
    const std::string warningTitle = shownText(langDir, "de", "dialog.warning");

    enum class Setup { PlantedTempDir, OtherRuntimeDir };
    for (Setup setup : {Setup::PlantedTempDir, Setup::OtherRuntimeDir}) {
        SCOPED_TRACE(setup == Setup::PlantedTempDir ? "planted temporary directory" : "other runtime directory");
        if (setup == Setup::PlantedTempDir && ::geteuid() != 0)
            continue; // only root can hand a directory to another user
        apptest::TempDir root;
        std::vector<std::string> firstEnv, secondEnv;
        if (setup == Setup::PlantedTempDir) {
            const std::string planted = root / ("tellurivane-" + std::to_string(::geteuid()));
            ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
            ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
            firstEnv = secondEnv = programEnvironment(root, root / "data", std::nullopt);
        } else {
            firstEnv = programEnvironment(root, root / "data", root / "run1");
            secondEnv = programEnvironment(root, root / "data", root / "run2");
        }

        Program first(exe, firstEnv, root / "first.out");
        ASSERT_GT(first.pid(), 0);
        ASSERT_TRUE(waitForTitle(first, {windowTitle}));
        ASSERT_TRUE(first.running()) << apptest::readFile(root / "first.out");

        Program second(exe, secondEnv, root / "second.out");
        ASSERT_GT(second.pid(), 0);
        EXPECT_TRUE(waitForTitle(second, {warningTitle, windowTitle}));
        EXPECT_TRUE(hasTitle(x11.titlesOf(second.pid()), warningTitle)) << apptest::readFile(root / "second.out");
        EXPECT_FALSE(hasTitle(x11.titlesOf(second.pid()), windowTitle)) << "no second main window";
        EXPECT_TRUE(first.running());
        if (setup == Setup::PlantedTempDir) {
            EXPECT_EQ(::access((root / "cache/tellurivane/tellurivane.lock").c_str(), F_OK), 0);
            EXPECT_EQ(::access((root / "cache/tellurivane/tellurivane.log").c_str(), F_OK), 0);
        }
    }
}

// A settings file far larger than any real one is not read: the window
// comes up with the defaults (English) and says so, the log says so, and the
// file stays as it is.
TEST_F(TellurivaneGuiTest, ATooLargeSettingsFileIsNotReadAndTheWindowSaysSo)
{
    apptest::TempDir root;
    const std::vector<std::string> env = programEnvironment(root, root / "data");
    const std::string settings = root / "config/tellurivane.conf";
    const std::string big = "[General]\nLanguage=de\nFiller=" + std::string(2 * 1024 * 1024, 'x') + "\n";
    apptest::writeFile(settings, big);
    const std::string windowTitle = shownText(langDir, "en", "app.window_title");
    const std::string warningTitle = shownText(langDir, "en", "dialog.warning");

    Program program(exe, env, root / "program.out");
    ASSERT_GT(program.pid(), 0);
    EXPECT_TRUE(waitForTitle(program, {warningTitle}));
    EXPECT_TRUE(hasTitle(x11.titlesOf(program.pid()), windowTitle));
    EXPECT_TRUE(hasTitle(x11.titlesOf(program.pid()), warningTitle)) << apptest::readFile(root / "program.out");
    const std::string log = apptest::readFile(root / "run/tellurivane.log");
    EXPECT_NE(log.find("is larger than 1048576 bytes and was not read"), std::string::npos) << log;
    EXPECT_TRUE(apptest::readFile(settings) == big) << "the file is left as it was";
}

TEST_F(TellurivaneGuiTest, ADatabaseThatCannotBeOpenedStillShowsTheWindow)
{
    apptest::TempDir root;
    const std::string run = root / "run";
    // A directory where the database file should be.
    ASSERT_EQ(::mkdir((root / "data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root / "data/tellurivane").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root / "data/tellurivane/tellurivane.db").c_str(), 0700), 0);
    const std::vector<std::string> env = programEnvironment(root, root / "data");
    const std::string windowTitle = shownText(langDir, "de", "app.window_title");

    Program program(exe, env, root / "program.out");
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(waitForTitle(program, {windowTitle}));
    EXPECT_TRUE(program.running()) << apptest::readFile(root / "program.out");
    const std::string log = apptest::readFile(run + "/tellurivane.log");
    EXPECT_NE(log.find("Failed to open database"), std::string::npos) << log;
    EXPECT_NE(log.find("Scan scheduler started"), std::string::npos) << log;
    // The program's pictures load beside it (the test binary registers image
    // handlers for itself; the program must not depend on that).
    if (::access((std::string(TV_BIN_DIR) + "/images/logo-64.png").c_str(), R_OK) == 0) {
        EXPECT_EQ(log.find("failed to load"), std::string::npos) << log;
    }
}

TEST_F(TellurivaneGuiTest, WithoutItsFilesTheProgramShowsKeysAndSaysWhy)
{
    // A copy of the program alone in a directory: nothing beside it, no
    // installed data directory above it.
    apptest::TempDir root;
    ASSERT_EQ(::mkdir((root / "bin").c_str(), 0755), 0);
    const std::string copy = root / "bin/tellurivane";
    apptest::writeFile(copy, apptest::readFile(exe));
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    for (const char* installed : {"/usr/share/tellurivane/lang", "/usr/local/share/tellurivane/lang"})
        if (::access(installed, F_OK) == 0)
            GTEST_SKIP() << "an installed copy's files are in " << installed;

    Program program(copy, programEnvironment(root, root / "data"), root / "out");
    ASSERT_GT(program.pid(), 0);
    // Keys stand in for the texts.
    ASSERT_TRUE(waitForTitle(program, {"app.window_title"}));
    ASSERT_TRUE(program.running()) << apptest::readFile(root / "out");
    const std::string log = apptest::readFile(root / "run/tellurivane.log");
    EXPECT_NE(log.find("[ERROR] No language files in 'lang' of '" + root / "bin" + "'"), std::string::npos) << log;
    EXPECT_NE(log.find(root.path() + "/share/tellurivane'"), std::string::npos) << log;
}

// A data directory that cannot be created is no second instance: the program
// starts and runs without a database.
TEST_F(TellurivaneGuiTest, UnusableDataDirectoryRunsWithoutPersistence)
{
    apptest::TempDir root;
    apptest::writeFile(root / "file", "");  // a file where a directory would have to be
    const std::vector<std::string> env = programEnvironment(root, root / "file/data");
    const std::string windowTitle = shownText(langDir, "de", "app.window_title");
    const std::string warningTitle = shownText(langDir, "de", "dialog.warning");

    Program program(exe, env, root / "program.out");
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(waitForTitle(program, {windowTitle, warningTitle}));
    EXPECT_TRUE(program.running()) << apptest::readFile(root / "program.out");
    EXPECT_TRUE(hasTitle(x11.titlesOf(program.pid()), windowTitle)) << "the main window, not the warning";
    EXPECT_FALSE(hasTitle(x11.titlesOf(program.pid()), warningTitle));
    const std::string log = apptest::readFile(root / "run/tellurivane.log");
    EXPECT_NE(log.find("[ERROR]"), std::string::npos) << "the missing database is logged:\n" << log;
}

// tellurivane-check --db on the database the window uses: both would lose
// saves to each other's locks, so the checker refuses with a clear message.
TEST_F(TellurivaneGuiTest, CheckerRefusesTheDatabaseOfTheRunningWindow)
{
    const std::string checker = std::string(TV_BIN_DIR) + "/tellurivane-check";
    if (::access(checker.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the checker is not built: " << checker;

    apptest::TempDir root;
    const std::vector<std::string> env = programEnvironment(root, root / "data");
    const std::string windowTitle = shownText(langDir, "de", "app.window_title");
    Program window(exe, env, root / "window.out");
    ASSERT_GT(window.pid(), 0);
    ASSERT_TRUE(waitForTitle(window, {windowTitle}));
    ASSERT_TRUE(window.running()) << apptest::readFile(root / "window.out");

    apptest::writeFile(root / "config.json",
                       R"({"version": 1, "targets": [{"hostname": "127.0.0.1", "services": )"
                       R"([{"name": "Ping", "protocol": "ICMP", "port": 0}]}]})");
    const std::string command = checker + " --config " + root / "config.json" + " --db " +
                                root / "data/tellurivane/tellurivane.db" + " > " + root / "check.out" + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string said = apptest::readFile(root / "check.out");
    EXPECT_NE(said.find("in use by a running Tellurivane window"), std::string::npos) << said;
    EXPECT_TRUE(window.running());
}

// Another process holds the database's write lock when the program starts (a
// backup, a sqlite3 shell with an open transaction): the window comes at once
// instead of after the busy timeout of every write the start would try.
TEST_F(TellurivaneGuiTest, ADatabaseLockedElsewhereStillShowsTheWindowAtOnce)
{
    apptest::TempDir root;
    ASSERT_EQ(::mkdir((root / "data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root / "data/tellurivane").c_str(), 0700), 0);
    const std::string databasePath = root / "data/tellurivane/tellurivane.db";
    {
        // The file of an earlier run, with one catalogue entry deleted since.
        DatabaseManager earlier;
        ASSERT_TRUE(earlier.open(databasePath));
        ASSERT_TRUE(earlier.initSchema());
        ASSERT_TRUE(earlier.seedDefaultServices());
    }
    storage_test::RawDb holder(databasePath);
    ASSERT_TRUE(holder.exec("DELETE FROM services WHERE id = (SELECT MAX(id) FROM services);"));
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; INSERT INTO services (svc_name, port) VALUES ('held', 1);"));
    const std::vector<std::string> env = programEnvironment(root, root / "data");
    const std::string windowTitle = shownText(langDir, "de", "app.window_title");

    const auto started = std::chrono::steady_clock::now();
    Program program(exe, env, root / "program.out");
    ASSERT_GT(program.pid(), 0);
    const bool shown = waitForTitle(program, {windowTitle});
    const auto took = std::chrono::steady_clock::now() - started;
    holder.exec("ROLLBACK;");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(program.running()) << apptest::readFile(root / "program.out");
    EXPECT_LT(took, std::chrono::seconds(6)) << "the start waited for the lock";
    const std::string log = apptest::readFile(root / "run/tellurivane.log");
    EXPECT_NE(log.find("locked by another program"), std::string::npos) << log;
}

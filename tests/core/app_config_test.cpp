/*
 * Tests the settings class against real files in temporary directories. It covers the defaults
 * when the file is missing, the exact text a save writes, clamping in load and in the setters,
 * failed writes, the size limit, and keys written only when set. Every setter stores its value and
 * rewrites the whole file, while load only reads. The file is in INI layout with one [General]
 * group. loaded builds a config on the heap and loads it, and expectValues compares every getter
 * with a Values struct whose defaults match kDefaultFile.
 */
#include "core/app_config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <memory>

#include "core_test_util.h"

using apptest::readFile;
using apptest::writeFile;

namespace {

// The exact text that saving default values produces, with the keys in this order; other tests
// edit it to build their expectations.
const std::string kDefaultFile =
    "[General]\n"
    "Theme=1\n"
    "Language=en\n"
    "HideToTray=0\n"
    "ScanPeriod=60\n"
    "AlarmMode=1\n"
    "LargeText=0\n"
    "UptimeMode=0\n"
    "ThemeColorsOnly=0\n"
    "OsNotifications=1\n"
    "ShowGroups=1\n"
    "StartAtLogin=0\n"
    "HistoryDays=30\n"
    "AlarmWhenSlow=0\n"
    "TlsWarnDays=14\n"
    "AlarmOn=1\n"
    "RemindMinutes=0\n";

// Field order matters: cases fill this struct by aggregate initialisation, so a list of 12 or 13
// values sets the leading fields and leaves the rest, such as alarmOn and remindMinutes, at their
// defaults.
struct Values {
    int theme = 1;
    std::string language = "en";
    bool hideToTray = false;
    int scanPeriod = 60;
    int alarmMode = 1;
    bool largeText = false;
    int uptimeMode = 0;
    bool themeColorsOnly = false;
    bool osNotifications = true;
    bool showGroups = true;
    bool startAtLogin = false;
    int historyDays = 30;
    int tlsWarnDays = 14;
    int alarmOn = 1;
    int remindMinutes = 0;
};

void expectValues(const AppConfig& c, const Values& v)
{
    EXPECT_EQ(c.theme(), v.theme);
    EXPECT_EQ(c.language(), v.language);
    EXPECT_EQ(c.hideToTray(), v.hideToTray);
    EXPECT_EQ(c.scanPeriod(), v.scanPeriod);
    EXPECT_EQ(c.alarmMode(), v.alarmMode);
    EXPECT_EQ(c.largeText(), v.largeText);
    EXPECT_EQ(c.uptimeMode(), v.uptimeMode);
    EXPECT_EQ(c.themeColorsOnly(), v.themeColorsOnly);
    EXPECT_EQ(c.osNotifications(), v.osNotifications);
    EXPECT_EQ(c.showGroups(), v.showGroups);
    EXPECT_EQ(c.startAtLogin(), v.startAtLogin);
    EXPECT_EQ(c.historyDays(), v.historyDays);
    EXPECT_EQ(c.tlsWarnDays(), v.tlsWarnDays);
    EXPECT_EQ(c.alarmOn(), v.alarmOn);
    EXPECT_EQ(c.remindMinutes(), v.remindMinutes);
}

// AppConfig holds an atomic and so cannot be moved: hand it out on the heap.
std::unique_ptr<AppConfig> loaded(const std::string& path)
{
    auto config = std::make_unique<AppConfig>(wxString::FromUTF8(path));
    // A failed load is a non-fatal failure; the config is returned either way.
    EXPECT_TRUE(config->load());
    return config;
}

} // namespace

TEST(AppConfigTest, MissingFileGivesDefaultsAndIsNotCreated)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    // A missing file still loads successfully, with every value at its default.
    expectValues(*loaded(path), Values{});
    struct stat st {};
    // stat failing shows that loading did not create the file.
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST(AppConfigTest, SaveWritesExactlyTheKeysInOrder)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    AppConfig config(wxString::FromUTF8(path));
    ASSERT_TRUE(config.save());
    EXPECT_EQ(readFile(path), kDefaultFile);
}

struct LoadCase {
    const char* name;
    const char* file;
    Values expected;
};

// Lets googletest print a case by its name in failure messages.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppConfigLoadTest : public testing::TestWithParam<LoadCase> {};

TEST_P(AppConfigLoadTest, StoredValuesAreReadAndClamped)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    writeFile(path, GetParam().file);
    expectValues(*loaded(path), GetParam().expected);
}

// Returns default Values with one lambda's changes applied, so each case states only what differs.
Values with(auto change)
{
    Values v;
    change(v);
    return v;
}

// The cases give the load ranges: ScanPeriod 30 to 600, AlarmMode 0 to 2, UptimeMode 0 to 3,
// HistoryDays 0 to 3650 (0 kept), and TlsWarnDays 0 to 365. Values outside a range are clamped to
// its nearer end, while AlarmOn 9 and RemindMinutes -4 fall back to their defaults and Theme is
// passed on unchecked. Text that is not a whole number, or a number beyond int, keeps the default.
// Each name becomes the test's suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppConfigLoadTest,
    testing::Values(
        LoadCase{"AllKeys",
                 "[General]\nTheme=3\nLanguage=de\nHideToTray=1\nScanPeriod=120\nAlarmMode=2\n"
                 "LargeText=1\nUptimeMode=2\nThemeColorsOnly=1\nOsNotifications=0\nShowGroups=0\n"
                 "StartAtLogin=1\nHistoryDays=7\nTlsWarnDays=30\n",
                 Values{3, "de", true, 120, 2, true, 2, true, false, false, true, 7, 30}},
        LoadCase{"AlarmOnTimeoutsAndReminders", "[General]\nAlarmOn=0\nRemindMinutes=15\n",
                 with([](Values& v) {
                     // AlarmOn 0 and RemindMinutes 15 are in range and kept.
                     v.alarmOn = 0;
                     v.remindMinutes = 15;
                 })},
        LoadCase{"AlarmOnAndRemindersOutOfRange", "[General]\nAlarmOn=9\nRemindMinutes=-4\n",
                 with([](Values& v) { v.alarmOn = 1; })},
        LoadCase{"TlsWarnDaysNegative", "[General]\nTlsWarnDays=-1\n",
                 with([](Values& v) { v.tlsWarnDays = 0; })},
        LoadCase{"TlsWarnDaysAboveRange", "[General]\nTlsWarnDays=2147483647\n",
                 with([](Values& v) { v.tlsWarnDays = 365; })},
        LoadCase{"HistoryDaysZeroKeepsEverything", "[General]\nHistoryDays=0\n",
                 with([](Values& v) { v.historyDays = 0; })},
        LoadCase{"HistoryDaysNegative", "[General]\nHistoryDays=-3\n",
                 with([](Values& v) { v.historyDays = 0; })},
        LoadCase{"HistoryDaysAboveRange", "[General]\nHistoryDays=99999\n",
                 with([](Values& v) { v.historyDays = 3650; })},
        LoadCase{"ScanPeriodBelowRange", "[General]\nScanPeriod=5\n",
                 with([](Values& v) { v.scanPeriod = 30; })},
        LoadCase{"ScanPeriodAboveRange", "[General]\nScanPeriod=9000\n",
                 with([](Values& v) { v.scanPeriod = 600; })},
        LoadCase{"AlarmModeNegative", "[General]\nAlarmMode=-4\n",
                 with([](Values& v) { v.alarmMode = 0; })},
        LoadCase{"AlarmModeAboveRange", "[General]\nAlarmMode=7\n",
                 with([](Values& v) { v.alarmMode = 2; })},
        LoadCase{"UptimeModeAboveRange", "[General]\nUptimeMode=9\n",
                 with([](Values& v) { v.uptimeMode = 3; })},
        LoadCase{"UptimeModeNegative", "[General]\nUptimeMode=-1\n",
                 with([](Values& v) { v.uptimeMode = 0; })},
        LoadCase{"ThemeOutOfRangePassedOn", "[General]\nTheme=7\n",
                 with([](Values& v) { v.theme = 7; })},
        LoadCase{"FlagNonZeroIsSet", "[General]\nShowGroups=0\nLargeText=2\n",
                 with([](Values& v) {
                     // Any non-zero number turns a flag on, so 2 counts as set.
                     v.showGroups = false;
                     v.largeText = true;
                 })},
        LoadCase{"UnparsableNumbersKeepDefaults",
                 "[General]\nTheme=blue\nScanPeriod=abc\nAlarmMode=\nUptimeMode=1x\n"
                 "ShowGroups=yes\nLargeText=true\nHistoryDays=month\n",
                 Values{}},
        LoadCase{"NumbersBeyondIntKeepDefaults",
                 "[General]\nScanPeriod=99999999999\nTheme=-5000000000\n"
                 "AlarmMode=999999999999999999999999\n",
                 Values{}},
        LoadCase{"Utf8Language", "[General]\nLanguage=pt-BR \xc3\xbc\n",
                 with([](Values& v) { v.language = "pt-BR \xc3\xbc"; })},
        LoadCase{"ByteOrderMark", "\xef\xbb\xbf[General]\nLanguage=de\n",
                 with([](Values& v) { v.language = "de"; })},
        LoadCase{"OtherGroupIgnored", "[Other]\nScanPeriod=100\n", Values{}},
        // The toolkit's debug build reports the "=" line on stderr; the
        // program switches those reports off.
        LoadCase{"NoGroupLines", "garbage\n=\n[[[\n]]]\n\x01\x02\x03\n", Values{}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(AppConfigTest, BinaryGarbageFileLoadsWithoutCrashing)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    std::string junk;
    for (int i = 0; i < 20000; ++i)
        junk += static_cast<char>((i * 7919 + 13) & 0xff);
    junk += "\n[General]\nScanPeriod=45\n\xff\xfe\x00\x00";
    writeFile(path, junk);
    AppConfig config(wxString::FromUTF8(path));
    EXPECT_TRUE(config.load());
    // Only the ranges are checked: load must succeed and leave each value inside its clamp range.
    EXPECT_GE(config.scanPeriod(), 30);
    EXPECT_LE(config.scanPeriod(), 600);
    EXPECT_GE(config.alarmMode(), 0);
    EXPECT_LE(config.alarmMode(), 2);
}

TEST(AppConfigTest, SettersStoreAndRewriteTheWholeFile)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    AppConfig config(wxString::FromUTF8(path));

    EXPECT_TRUE(config.setScanPeriod(10));
    // The setter clamps as loading does: 10 becomes 30 and 601 becomes 600.
    EXPECT_EQ(config.scanPeriod(), 30);
    EXPECT_TRUE(config.setScanPeriod(601));
    EXPECT_EQ(config.scanPeriod(), 600);
    EXPECT_TRUE(config.setAlarmMode(7)); // stored as given; only loading clamps
    EXPECT_EQ(config.alarmMode(), 7);
    EXPECT_TRUE(config.setShowGroups(false));
    EXPECT_TRUE(config.setLanguage("de"));
    EXPECT_TRUE(config.setTheme(4));

    // By now the file holds every key with the values set so far, AlarmMode=7 included.
    EXPECT_EQ(readFile(path),
              "[General]\nTheme=4\nLanguage=de\nHideToTray=0\nScanPeriod=600\nAlarmMode=7\n"
              "LargeText=0\nUptimeMode=0\nThemeColorsOnly=0\nOsNotifications=1\nShowGroups=0\n"
              "StartAtLogin=0\nHistoryDays=30\nAlarmWhenSlow=0\nTlsWarnDays=14\nAlarmOn=1\nRemindMinutes=0\n");

    EXPECT_TRUE(config.setTlsWarnDays(-5));
    EXPECT_EQ(config.tlsWarnDays(), 0);
    EXPECT_TRUE(config.setTlsWarnDays(1000));
    EXPECT_EQ(config.tlsWarnDays(), 365);
    EXPECT_TRUE(config.setTlsWarnDays(14));
    EXPECT_TRUE(config.setHistoryDays(-1));
    EXPECT_EQ(config.historyDays(), 0);
    EXPECT_TRUE(config.setHistoryDays(5000));
    EXPECT_EQ(config.historyDays(), 3650);
    EXPECT_TRUE(config.setHistoryDays(90));
    EXPECT_TRUE(config.setHideToTray(true));
    EXPECT_TRUE(config.setLargeText(true));
    EXPECT_TRUE(config.setUptimeMode(3));
    EXPECT_TRUE(config.setThemeColorsOnly(true));
    EXPECT_TRUE(config.setOsNotifications(false));
    EXPECT_TRUE(config.setStartAtLogin(true));
    // Reloading clamps the stored AlarmMode 7 to 2; TlsWarnDays was set back to 14, its default,
    // so the Values default still fits.
    expectValues(*loaded(path), Values{4, "de", true, 600, 2, true, 3, true, false, false, true, 90});
    // Off unless chosen; a stored non-zero number turns it on.
    EXPECT_FALSE(loaded(path)->alarmWhenSlow());
    EXPECT_TRUE(config.setAlarmWhenSlow(true));
    EXPECT_TRUE(loaded(path)->alarmWhenSlow());
}

TEST(AppConfigTest, UnknownEntriesSurviveLoadButNotTheFirstSetter)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    const std::string original = "# mine\n[General]\nScanPeriod=90\nExtra=1\n[Window]\nX=10\n";
    writeFile(path, original);
    const auto config = loaded(path);
    // Loading leaves the file byte for byte as it was.
    EXPECT_EQ(readFile(path), original);

    config->setLargeText(true);
    std::string expected = kDefaultFile;
    // 13 and 11 are the lengths of "ScanPeriod=60" and "LargeText=0". The rewrite keeps the loaded
    // 90 but drops the comment line, the Extra key and the [Window] group.
    expected.replace(expected.find("ScanPeriod=60"), 13, "ScanPeriod=90");
    expected.replace(expected.find("LargeText=0"), 11, "LargeText=1");
    EXPECT_EQ(readFile(path), expected);
}

TEST(AppConfigTest, SaveCreatesAMissingConfigDirectory)
{
    apptest::TempDir dir;
    const std::string path = dir / "fresh/home/.config/tellurivane.conf";
    AppConfig config(wxString::FromUTF8(path));
    EXPECT_TRUE(config.setTheme(2));
    EXPECT_EQ(loaded(path)->theme(), 2);
}

// A save that cannot be written (here: the disk full after a few bytes)
// must leave the previous file as it was, and say that it failed.
TEST(AppConfigTest, FailedSaveKeepsThePreviousFileAndReportsIt)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    const std::string previous = "[General]\nTheme=3\nLanguage=de\nScanPeriod=120\n";
    writeFile(path, previous);
    auto config = loaded(path);

    // With SIGXFSZ ignored, a write past the file size limit fails with an error instead of ending
    // the process; a 16-byte limit makes the save fail partway.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit small = oldLimit;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = config->setTheme(2);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(path), previous);
    EXPECT_EQ(config->theme(), 2) << "the value stays in effect for this run";
    // Once writing works again, the same value saves.
    EXPECT_TRUE(config->setTheme(2));
    EXPECT_NE(readFile(path).find("Theme=2\n"), std::string::npos);
}

// Nothing can be written where a directory is in the way.
TEST(AppConfigTest, SaveReportsAPathItCannotWrite)
{
    apptest::TempDir dir;
    // The config path is the temporary directory itself.
    AppConfig config(wxString::FromUTF8(dir.path()));
    EXPECT_FALSE(config.setTheme(2));
    EXPECT_FALSE(config.save());
}

// Values are read as they were written: the configuration store would
// otherwise put environment variables in for "$NAME" as it reads.
TEST(AppConfigTest, ValuesReadBackAsWrittenWithoutVariableExpansion)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    // With HOME set, a reader that expands variables would turn "$HOME" into this path, so an
    // unchanged value shows that no expansion took place.
    apptest::ScopedEnv home("HOME", "/home/someone");
    writeFile(path, "[General]\nLanguage=$HOME\n");
    EXPECT_EQ(loaded(path)->language(), "$HOME");

    // Each value is written by a setter and read back by a fresh load; the failure message shows
    // the file text.
    for (const std::string language : {"de$x", "a\\b$$c", "${HOME}", "%HOME%", " spaced ", "\"quoted\""}) {
        AppConfig config(wxString::FromUTF8(path));
        ASSERT_TRUE(config.setLanguage(language));
        EXPECT_EQ(loaded(path)->language(), language) << readFile(path);
    }
}

TEST(AppConfigTest, DialogStateIsKeptOnceSetAndReadBack)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    {
        AppConfig config(wxString::FromUTF8(path));
        ASSERT_TRUE(config.setAdvancedShown(true));
        ASSERT_TRUE(config.setLastFolder("/home/someone/Config $HOME/ä"));
    }
    const auto reread = loaded(path);
    EXPECT_TRUE(reread->advancedShown());
    EXPECT_EQ(reread->lastFolder(), "/home/someone/Config $HOME/ä");
    {
        AppConfig config(wxString::FromUTF8(path));
        ASSERT_TRUE(config.load());
        ASSERT_TRUE(config.setAdvancedShown(false));
        ASSERT_TRUE(config.setLastFolder(""));
    }
    EXPECT_FALSE(loaded(path)->advancedShown());
    EXPECT_EQ(loaded(path)->lastFolder(), "");
    // A hidden advanced section and an empty folder are not written at all, so the file equals the
    // defaults.
    EXPECT_EQ(readFile(path), kDefaultFile) << "nothing kept: the file is as before";
}

TEST(AppConfigTest, DefaultPathIsInTheUserConfigDirectory)
{
    apptest::TempDir home;
    {
        apptest::ScopedEnv h("HOME", home.path());
        // nullopt unsets the variable, so the path falls back to HOME/.config.
        apptest::ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(AppConfig().configPath(), wxString::FromUTF8(home / ".config/tellurivane.conf"));
    }
    {
        // Once XDG_CONFIG_HOME is set, it replaces HOME/.config, and the path depends on this
        // variable alone.
        apptest::ScopedEnv x("XDG_CONFIG_HOME", home / "cfg");
        EXPECT_EQ(AppConfig().configPath(), wxString::FromUTF8(home / "cfg/tellurivane.conf"));
    }
}

// A settings file holds a few hundred bytes. A huge one (damaged, or made by
// someone else) is not read at all: reading 100 MB took gigabytes and
// minutes. The defaults apply, and the user's file stays until a setting
// changes; it is then set aside, not overwritten.
TEST(AppConfigTest, FileAboveTheLimitIsNotReadAndIsSetAsideOnTheFirstChange)
{
    const std::string head = "[General]\nTheme=3\nScanPeriod=120\n";
    const struct {
        const char* name;
        std::size_t size;
        bool read;
    } cases[] = {
        {"at the limit", AppConfig::kMaxFileBytes, true},
        {"one byte above", AppConfig::kMaxFileBytes + 1, false},
        {"16 MiB", 16u * 1024 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::TempDir dir;
        const std::string path = dir / "tellurivane.conf";
        {
            std::string filler = "Filler=";
            // Sized so that head, filler and the final newline add up to exactly c.size bytes.
            filler.resize(c.size - head.size() - 1, 'x');
            apptest::writeFile(path, head + filler + "\n");
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_EQ(static_cast<std::size_t>(st.st_size), c.size);

        AppConfig config(wxString::FromUTF8(path));
        // A refused file makes load return false and sets tooLarge, and every value stays at its
        // default (Theme 1, ScanPeriod 60).
        EXPECT_EQ(config.load(), c.read);
        EXPECT_EQ(config.tooLarge(), !c.read);
        EXPECT_EQ(config.theme(), c.read ? 3 : 1);
        EXPECT_EQ(config.scanPeriod(), c.read ? 120 : 60);
        if (c.read)
            continue;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), c.size) << "loading leaves the file alone";

        // The first change leaves the oversized file whole at tooLargeKeptPath and writes a fresh
        // file holding the defaults and the new theme.
        EXPECT_TRUE(config.setTheme(2));
        const std::string kept = config.tooLargeKeptPath().utf8_string();
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), c.size) << "the user's file is kept whole";
        AppConfig reread(wxString::FromUTF8(path));
        EXPECT_TRUE(reread.load());
        EXPECT_EQ(reread.theme(), 2);
        EXPECT_EQ(reread.scanPeriod(), 60) << "nothing of the refused file was taken over";
    }
}

// Global actions: JSON text with quotes, backslashes and "$" comes back as
// written, and a file without them keeps the layout it had.
TEST(AppConfigTest, GlobalActionsRoundTripAndAreWrittenOnlyWhenSet)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    {
        AppConfig config(wxString::FromUTF8(path));
        ASSERT_TRUE(config.setTheme(1));
        // With no global actions set, no key containing "Actions" is written.
        EXPECT_EQ(readFile(path).find("Actions"), std::string::npos);
    }
    const std::string json =
        R"([{"command":["/bin/notify","{host} \"$HOME\" C:\\x"],"timeoutMs":10000},{"webhook":"https://h/x?t=1"}])";
    AppConfig config(wxString::FromUTF8(path));
    ASSERT_TRUE(config.setGlobalActionsJson(json));
    EXPECT_EQ(loaded(path)->globalActionsJson(), json) << readFile(path);
    ASSERT_TRUE(config.setGlobalActionsJson(""));
    // Setting an empty string removes the key from the file again.
    EXPECT_EQ(readFile(path).find("Actions"), std::string::npos);
}

// The metrics endpoint of the window: off and on loopback unless the user
// says otherwise, and a file without those settings keeps its layout.
TEST(AppConfigTest, MetricsEndpointSettingsRoundTripAndAreWrittenOnlyWhenChanged)
{
    apptest::TempDir dir;
    const std::string path = dir / "tellurivane.conf";
    {
        AppConfig config(wxString::FromUTF8(path));
        EXPECT_FALSE(config.metricsEnabled());
        // By default metrics are off and listen on the loopback address at port 9788.
        EXPECT_EQ(config.metricsListen(), "127.0.0.1:9788");
        ASSERT_TRUE(config.setTheme(1));
        EXPECT_EQ(readFile(path).find("Metrics"), std::string::npos);
    }
    AppConfig config(wxString::FromUTF8(path));
    ASSERT_TRUE(config.setMetricsEnabled(true));
    ASSERT_TRUE(config.setMetricsListen("[::1]:9100"));
    EXPECT_TRUE(loaded(path)->metricsEnabled()) << readFile(path);
    EXPECT_EQ(loaded(path)->metricsListen(), "[::1]:9100") << readFile(path);
    ASSERT_TRUE(config.setMetricsEnabled(false));
    ASSERT_TRUE(config.setMetricsListen("127.0.0.1:9788"));
    // Setting both values back to their defaults removes every Metrics key from the file.
    EXPECT_EQ(readFile(path).find("Metrics"), std::string::npos) << readFile(path);
}

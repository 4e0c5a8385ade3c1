/*
 * Tests the .lng parser, directory loading into the process-wide Translations catalogue, key
 * lookup with fallback, the change listener, and lossy UTF-8 decoding. Parse and decoding cases
 * are table-driven and named after each case. TranslationsDirTest gives each test its own
 * directory and resets the catalogue first.
 */
#include "core/translations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Entries = std::map<std::string, std::string>;

// name becomes the gtest parameter name, so it must consist of letters, digits and underscores
// only.
struct ParseCase {
    const char* name;
    std::string content;
    Entries expected;
};

// Between them, the rows fix the parser's rules. Only spaces and tabs are trimmed around key and
// value, and comments are recognised only in the first column. Trimming happens before escapes
// expand, so "  a\t  " keeps its tab, and the line is split at the first '='. A backslash does not
// escape another backslash: in a\\nb the first backslash stays and the "\n" after it becomes a
// line break.
std::vector<ParseCase> parseCases()
{
    return {
        {"BlanksAroundEquals", "_language_name = Deutsch\nmenu.file = Datei\n",
         {{"_language_name", "Deutsch"}, {"menu.file", "Datei"}}},
        {"TabsTrimmedOtherWhitespaceKept", "\t k \t=\t v \t\n\vx=y\f\n",
         {{"k", "v"}, {"\vx", "y\f"}}},
        {"BackslashNIsLineBreak", "k=one\\ntwo", {{"k", "one\ntwo"}}},
        {"BackslashTIsTab", "k=a\\tb", {{"k", "a\tb"}}},
        {"OtherBackslashKept", "k=a\\xb", {{"k", "a\\xb"}}},
        {"BackslashThenEscapeReadNormally", "k=a\\\\nb", {{"k", "a\\\nb"}}},
        {"TrailingBackslashKept", "k=end\\", {{"k", "end\\"}}},
        {"EscapedTabSurvivesTrimming", "k=  a\\t  ", {{"k", "a\t"}}},
        {"SplitAtFirstEquals", "k=a=b==c", {{"k", "a=b==c"}}},
        {"EmptyValue", "k=", {{"k", ""}}},
        {"HashInFirstColumnIsComment", "#k=v\n;j=w\nx=1", {{"x", "1"}}},
        {"HashAfterBlanksIsEntry", "  # k = v\n", {{"# k", "v"}}},
        {"CommentMarkLaterInLineIsText", "k = a # b", {{"k", "a # b"}}},
        {"LinesWithoutEqualsIgnored", "just text\n\n\r\n[section]\nk=v", {{"k", "v"}}},
        {"LaterEntryReplacesEarlier", "k=first\nk=second", {{"k", "second"}}},
        {"ByteOrderMarkAndCrLf", "\xEF\xBB\xBFk = v\r\nj=w\r\n", {{"k", "v"}, {"j", "w"}}},
        {"ByteOrderMarkOnLaterLine", "a=1\n\xEF\xBB\xBF" "b=2", {{"a", "1"}, {"b", "2"}}},
        {"OnlyOneCarriageReturnRemoved", "k=a\r\r\n", {{"k", "a\r"}}},
        {"ByteOrderMarkBeforeComment", "\xEF\xBB\xBF# comment\n", {}},
        {"EmptyInput", "", {}},
        {"OnlyComments", "# one\n; two\n", {}},
    };
}

// Short ctest names instead of a byte dump of the case.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Each row of parseCases runs as its own test.
class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, YieldsEntries)
{
    EXPECT_EQ(Translations::parse(GetParam().content), GetParam().expected);
}

// The name generator uses the row's name instead of its index.
INSTANTIATE_TEST_SUITE_P(Lng, ParseTest, testing::ValuesIn(parseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Prefixing a BOM and turning every "\n" into "\r\n" must not change a single entry.
TEST(TranslationsParse, ByteOrderMarkAndCrLfReadLikePlainFile)
{
    const std::string plain = "_language_name = Deutsch\n# c\nmenu.file = Datei\nk=a\\nb\n";
    std::string dressed = "\xEF\xBB\xBF";
    for (char c : plain) {
        if (c == '\n')
            dressed += '\r';
        dressed += c;
    }
    EXPECT_EQ(Translations::parse(dressed), Translations::parse(plain));
}

// A directory of its own for each test, removed afterwards.
class TranslationsDirTest : public testing::Test {
protected:
    // The catalogue is reset in a fixed order. The listener is cleared first, so a listener left
    // by an earlier test is not called. English is then selected while a file for it exists,
    // because setLanguage refuses a code that has no file. Last, the file is removed and the
    // directory reloaded, so each test starts with current language "en" and no languages listed.
    void SetUp() override
    {
        // The catalogue is process-wide: start every test from the same state.
        auto& t = Translations::instance();
        t.setChangeListener({});
        write("en.lng", "x=1\n");
        t.loadDirectory(dir_.string());
        t.setLanguage("en");
        fs::remove(dir_ / "en.lng");
        t.loadDirectory(dir_.string());
    }
    void TearDown() override
    {
        Translations::instance().setChangeListener({});
    }
    void write(const std::string& name, const std::string& content)
    {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string dir() const { return dir_.string(); }
    // Codes in the order that languages() lists them.
    static std::vector<std::string> codes()
    {
        std::vector<std::string> out;
        for (const auto& l : Translations::instance().languages())
            out.push_back(l.code);
        return out;
    }

    // tmp_ is declared before dir_ and so is initialised first, which dir_ needs to read its path.
    testsupport::TempDir tmp_;
    fs::path dir_ = tmp_.path();
};

// The list is sorted by file code, not by display name, and each entry keeps the full path of its
// file.
TEST_F(TranslationsDirTest, ListsLanguagesByCodeWhateverTheirNames)
{
    write("fr.lng", "_language_name = Allemand\n");
    write("en.lng", "_language_name = Zulu\n");
    write("de.lng", "_language_name = Aardvark\n");
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    EXPECT_EQ(codes(), (std::vector<std::string>{"de", "en", "fr"}));
    EXPECT_EQ(t.languages()[0].name, "Aardvark");
    EXPECT_EQ(t.languages()[0].path, (dir_ / "de.lng").string());
}

// A file is listed only if it is a regular file whose extension is ".lng" in any case and which
// has at least one entry; subdirectories are neither listed nor searched.
TEST_F(TranslationsDirTest, ListsOnlyFilesWithEntriesAndLngExtension)
{
    write("de.lng", "_language_name = Deutsch\n");       // only the name: listed
    write("pt_BR.LNG", "menu.file = Arquivo\n");         // no name: the code, case kept
    write("empty.lng", "");
    write("comments.lng", "# k=v\n; j=w\n");
    write("notes.txt", "k=v\n");
    write("noext", "k=v\n");
    fs::create_directory(dir_ / "sub.lng");
    fs::create_directory(dir_ / "nested");
    write("nested/it.lng", "k=v\n");
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    EXPECT_EQ(codes(), (std::vector<std::string>{"de", "pt_BR"}));
    EXPECT_EQ(t.languages()[0].name, "Deutsch");
    // Without a _language_name entry, the code itself is the display name.
    EXPECT_EQ(t.languages()[1].name, "pt_BR");
    EXPECT_TRUE(t.setLanguage("pt_BR"));
    EXPECT_EQ(t.lookup("menu.file"), "Arquivo");
    // Here no English file exists, so a missing key falls back to the key itself.
    EXPECT_EQ(t.lookup("_language_name"), "_language_name");
}

// Lookup tries the current language, then English, then returns the key. It matches whole keys
// only and is case-sensitive.
TEST_F(TranslationsDirTest, LookupFallsBackToEnglishThenKey)
{
    write("en.lng", "menu.file = File\nmenu.edit = Edit\n");
    write("de.lng", "_language_name = Deutsch\nmenu.file = Datei\n");
    auto& t = Translations::instance();
    t.loadDirectory(dir());

    struct Case { const char* key; const char* en; const char* de; };
    const Case cases[] = {
        {"menu.file", "File", "Datei"},
        {"menu.edit", "Edit", "Edit"},
        {"menu.view", "menu.view", "menu.view"},
        {"MENU.FILE", "MENU.FILE", "MENU.FILE"},   // case-sensitive
        {"menu.fil", "menu.fil", "menu.fil"},      // whole key only
        {"_language_name", "_language_name", "Deutsch"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.lookup(c.key), c.en) << c.key;
    ASSERT_TRUE(t.setLanguage("de"));
    for (const auto& c : cases) {
        EXPECT_EQ(t.lookup(c.key), c.de) << c.key;
        EXPECT_EQ(t.tr(c.key), wxString::FromUTF8(c.de)) << c.key;
    }
}

// Reloading keeps the chosen code even after its file is gone, and lookups then fall back to
// English.
TEST_F(TranslationsDirTest, ReloadKeepsCurrentCodeAndFallsBack)
{
    write("en.lng", "k = English\n");
    write("de.lng", "k = Deutsch\n");
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    ASSERT_TRUE(t.setLanguage("de"));
    fs::remove(dir_ / "de.lng");
    t.loadDirectory(dir());
    EXPECT_EQ(t.currentLanguage(), "de");
    EXPECT_EQ(t.lookup("k"), "English");
}

// The code must match a listed language exactly, case included. Failed calls leave both the
// language and the listener untouched.
TEST_F(TranslationsDirTest, SetLanguageCallsListenerOnlyOnSuccess)
{
    write("en.lng", "k = English\n");
    write("de.lng", "k = Deutsch\n");
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    int calls = 0;
    std::string seen;
    t.setChangeListener([&] { ++calls; seen = t.lookup("k"); });

    EXPECT_FALSE(t.setLanguage("fr"));
    EXPECT_FALSE(t.setLanguage("DE"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(t.currentLanguage(), "en");

    EXPECT_TRUE(t.setLanguage("de"));
    EXPECT_EQ(calls, 1);
    // The listener runs after the switch, so its lookup already returns the new text.
    EXPECT_EQ(seen, "Deutsch");  // the listener sees the new language

    t.setChangeListener({});
    EXPECT_TRUE(t.setLanguage("en"));
    EXPECT_EQ(calls, 1);
}

// The listener clears itself while running, and the callable's captured string must still be whole
// when it is read afterwards. 1000 characters means the check passed; anything else adds 100.
TEST_F(TranslationsDirTest, ListenerMayRemoveItselfWhileCalled)
{
    write("en.lng", "k = v\n");
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    std::string captured(1000, 'x');  // state the callable owns
    int calls = 0;
    t.setChangeListener([&t, &calls, captured] {
        t.setChangeListener({});
        calls += captured.size() == 1000 ? 1 : 100;
    });
    EXPECT_TRUE(t.setLanguage("en"));
    // The listener is gone by now, so this call must leave calls unchanged.
    EXPECT_TRUE(t.setLanguage("en"));
    EXPECT_EQ(calls, 1);
}

// Loading a directory that does not exist empties the list, so lookups return keys and no language
// can be set.
TEST_F(TranslationsDirTest, MissingDirectoryGivesNoLanguagesAndKeys)
{
    write("en.lng", "k = v\n");
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    ASSERT_EQ(t.languages().size(), 1u);
    t.loadDirectory((dir_ / "does-not-exist").string());
    EXPECT_TRUE(t.languages().empty());
    EXPECT_EQ(t.lookup("k"), "k");
    EXPECT_EQ(t.tr("menu.file"), wxString("menu.file"));
    EXPECT_FALSE(t.setLanguage("en"));
}

// lookup returns the stored bytes untouched. tr replaces each invalid byte here with U+FFFD and
// decodes valid sequences normally.
TEST_F(TranslationsDirTest, InvalidUtf8StillShowsText)
{
    write("en.lng", "k = abc\xFF\xFE" "def\nname = Gr\xC3\xBC\xC3\x9F" "e\n");
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    EXPECT_EQ(t.lookup("k"), "abc\xFF\xFE" "def");  // bytes as stored
    EXPECT_EQ(t.tr("k"), wxString(L"abc\uFFFD\uFFFDdef"));
    EXPECT_EQ(t.tr("name"), wxString(L"Gr\u00FC\u00DFe"));
}

TEST_F(TranslationsDirTest, BinaryFileLoadsWithoutHarm)
{
    // The fixed seed makes the junk, and so any failure, the same on every run.
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string junk;
    // 256 KiB of random bytes in which values below 8 become line ends and values from 8 to 15
    // become '='.
    for (int i = 0; i < 256 * 1024; ++i) {
        const int b = byte(gen);
        // Plenty of line ends and equals signs so the junk turns into entries.
        junk += static_cast<char>(b < 8 ? '\n' : b < 16 ? '=' : b);
    }
    write("en.lng", junk);
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    const auto entries = Translations::parse(junk);
    ASSERT_FALSE(entries.empty());
    // Every parsed entry must come back from lookup unchanged, and a non-empty value must not
    // decode to an empty string.
    for (const auto& [key, value] : entries) {
        ASSERT_EQ(t.lookup(key), value);
        if (!value.empty()) {
            ASSERT_FALSE(t.tr(key).empty()) << "key of " << key.size() << " bytes";
        }
    }
}

// A file larger than kMaxFileBytes is left out of the list, while a file just under the limit
// loads even when it is a single line.
TEST_F(TranslationsDirTest, OversizedFileIsSkipped)
{
    write("en.lng", "k = small\n");
    std::string big = "k = big\nv = " + std::string(Translations::kMaxFileBytes, 'x') + "\n";
    write("big.lng", big);
    std::string longLine = "k = " + std::string(Translations::kMaxFileBytes - 100, 'y');
    write("long.lng", longLine);
    auto& t = Translations::instance();
    t.loadDirectory(dir());
    EXPECT_EQ(codes(), (std::vector<std::string>{"en", "long"}));
    ASSERT_TRUE(t.setLanguage("long"));
    // "k = " is trimmed away, leaving the kMaxFileBytes - 100 characters of the value.
    EXPECT_EQ(t.lookup("k").size(), Translations::kMaxFileBytes - 100);
}

struct LossyCase {
    const char* name;
    std::string bytes;
    std::wstring expected;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class FromUtf8LossyTest : public testing::TestWithParam<LossyCase> {};

// The expected strings fix how many replacement characters each bad sequence gives.
TEST_P(FromUtf8LossyTest, ReplacesOnlyInvalidSequences)
{
    EXPECT_EQ(Translations::fromUtf8Lossy(GetParam().bytes).ToStdWstring(), GetParam().expected);
}

// Overlong, surrogate and out-of-range forms give one U+FFFD per byte, while a truncated sequence
// gives a single U+FFFD.
INSTANTIATE_TEST_SUITE_P(Utf8, FromUtf8LossyTest, testing::ValuesIn(std::vector<LossyCase>{
    {"Empty", "", L""},
    {"Valid", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 \xF0\x9F\x98\x80", L"Gr\u00FC\u00DFe \u2014 \U0001F600"},
    {"LoneContinuation", "a\x80" "b", L"a\uFFFDb"},
    {"OverlongSlash", "\xC0\xAF", L"\uFFFD\uFFFD"},
    {"Surrogate", "a\xED\xA0\x80", L"a\uFFFD\uFFFD\uFFFD"},
    {"TruncatedAtEnd", "x\xE2\x82", L"x\uFFFD"},
    {"TruncatedBeforeAscii", "\xE2\x82x", L"\uFFFDx"},
    {"AboveUnicode", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"FiveByteForm", "\xF8\x88\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"Latin1Text", "caf\xE9", L"caf\uFFFD"},
}), [](const auto& info) { return std::string(info.param.name); });

}  // namespace

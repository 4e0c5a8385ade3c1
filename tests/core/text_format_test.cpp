/*
 * Tests the printf-style text formatting: accepts decides whether a format reads exactly the given
 * argument kinds, apply formats or keeps the text, and formatText looks a key up in the
 * Translations catalogue before formatting it. The hostile-file test reads the shipped .lng files
 * and derives each English text's argument signature with signatureOf. hostileTexts builds damaged
 * variants of each text, and formatters supplies matching arguments by signature. writeLanguage
 * writes the damaged files back to disk for the process-wide catalogue to load. TearDown reloads
 * the shipped directory and English, so later tests see the real catalogue.
 */
#include "core/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using textformat::Arg;

// A format is accepted only when its conversions match the argument kinds one for one in order.
// The cases also show that a width or precision of 64 passes while 65 does not.
TEST(TextFormat, AcceptsOnlyConversionsThatReadTheGivenArguments)
{
    struct Case {
        const char* format;
        std::initializer_list<Arg> args;
        bool accepted;
    };
    const Case cases[] = {
        {"plain", {}, true},
        {"100%% sure", {}, true},
        {"%s: %s", {Arg::Text, Arg::Text}, true},
        {"%d items", {Arg::Int}, true},
        {"%5d|%-3i", {Arg::Int, Arg::Int}, true},
        {"%lld ms", {Arg::LongLong}, true},
        {"%zu of %zu", {Arg::Size, Arg::Size}, true},
        {"%.1f%%", {Arg::Double}, true},
        {"%s (%d)", {Arg::Text, Arg::Int}, true},
        {"%d", {Arg::Text}, false},          // would read a string as a number
        {"%s", {Arg::Int}, false},           // would read a number as a pointer
        {"%s %s", {Arg::Text}, false},       // one argument too few
        {"%s", {Arg::Text, Arg::Text}, false},
        {"%n", {Arg::Int}, false},           // writes through a pointer
        {"%*d", {Arg::Int}, false},          // the width would take an argument
        {"%ld", {Arg::Int}, false},
        {"%d", {Arg::LongLong}, false},
        {"%x", {Arg::Int}, false},
        {"trailing %", {}, false},
        {"%lld", {Arg::Int}, false},
        {"%64s|%.64f", {Arg::Text, Arg::Double}, true},
        {"%65s", {Arg::Text}, false},        // widths are bounded
        {"%2000000000zu", {Arg::Size}, false},
        {"%.65f", {Arg::Double}, false},
        {"%.99999999999999999999d", {Arg::Int}, false},
        {"%1$s", {Arg::Text}, false},        // positional arguments
    };
    // The format is streamed on failure because the same row list covers both outcomes.
    for (const Case& c : cases)
        EXPECT_EQ(textformat::accepts(c.format, c.args), c.accepted) << c.format;
}

// apply checks the format against the kinds of the arguments actually passed; when they do not
// match, it returns the format text unchanged.
TEST(TextFormat, ApplyFormatsOrKeepsTheText)
{
    EXPECT_EQ(textformat::apply("%s: %s", std::string("h\xC3\xA9"), "svc"),
              wxString::FromUTF8("h\xC3\xA9: svc"));
    EXPECT_EQ(textformat::apply("%d services", 3), "3 services");
    EXPECT_EQ(textformat::apply("%lld ms", std::int64_t{5000000000}), "5000000000 ms");
    EXPECT_EQ(textformat::apply("%zu host(s)", std::size_t{2}), "2 host(s)");
    // 94.96 under "%.1f" rounds to 95.0.
    EXPECT_EQ(textformat::apply("%.1f%%", 94.96), "95.0%");
    // A text that does not fit is shown as it is rather than misread.
    EXPECT_EQ(textformat::apply("%s stopped", 7), "%s stopped");
}

// --- every key of the shipped language files against hostile texts ---

std::map<std::string, std::string> readLanguage(const std::string& code)
{
    // The file is opened in binary mode so Translations::parse sees the bytes, BOM and CRLF
    // included, exactly as shipped.
    std::ifstream in(std::string(TV_SOURCE_DIR) + "/lang/" + code + ".lng", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return Translations::parse(text.str());
}

// The conversions of a text, as the arguments they read: "s,lld".
std::string signatureOf(const std::string& text)
{
    // Builds the comma-separated list of conversion letters with their length modifiers, dropping
    // flags, width and precision; "%5.1f%% in %lld" gives "f,lld".
    std::string signature;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // "%%" is a literal percent sign and reads no argument.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        // Skips flags, width and precision, so j stops at the first length modifier or at the
        // letter.
        std::size_t j = i + 1;
        while (j < text.size() && std::string("-+ #0123456789.").find(text[j]) != std::string::npos)
            ++j;
        std::size_t end = j;
        // Length modifiers such as "ll" or "z" stay in the signature because they change the
        // argument's type.
        while (end < text.size() && std::string("hlLqjzt").find(text[end]) != std::string::npos)
            ++end;
        // end + 1 - j takes the modifiers plus the conversion letter; a lone "%" at the very end
        // adds an empty entry.
        signature += (signature.empty() ? "" : ",") + text.substr(j, end + 1 - j);
        // The loop's ++i then steps past the conversion letter.
        i = end;
    }
    return signature;
}

// Each conversion of text rewritten by change (which gets the whole
// conversion, e.g. "%5.1f", and its letters, e.g. "f").
std::string rewriteConversions(const std::string& text,
                               const std::function<std::string(const std::string&)>& change)
{
    // Copies text but hands each conversion, from '%' through its letter, to change. Unlike
    // signatureOf, it skips flags and length modifiers in one scan.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += "%%";
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && std::string("-+ #0123456789.hlLqjzt").find(text[j]) != std::string::npos)
            ++j;
        // A conversion cut off by the end of the text is copied as it is, and scanning stops
        // there.
        if (j >= text.size()) {
            out += text.substr(i);
            break;
        }
        // For "%5.1f", the change gets all five characters, and the loop resumes after the 'f'.
        out += change(text.substr(i, j + 1 - i));
        i = j;
    }
    return out;
}

std::string letterOf(const std::string& conversion)
{
    // The last character of a conversion is its letter; an empty conversion gives an empty letter.
    return conversion.empty() ? std::string() : conversion.substr(conversion.size() - 1);
}

// Texts someone could put into a language file for a key whose English text
// is english: more conversions than arguments, writes through %n, huge widths
// and precisions, conversions of the wrong kind, positional arguments.
std::vector<std::pair<std::string, std::string>> hostileTexts(const std::string& english)
{
    // A key without conversions gets fixed hostile texts instead, because there is nothing to
    // rewrite.
    const bool hasConversions = !signatureOf(english).empty();
    // These six variants apply to every key, whether or not it has conversions.
    std::vector<std::pair<std::string, std::string>> texts = {
        {"twelve %s", "%s%s%s%s%s%s%s%s%s%s%s%s"},
        {"%n", english + " %n"},
        {"one conversion too many", english + " %s"},
        {"pointer and char", "%p %c %ls %x"},
        {"trailing %", english + " %"},
        {"star width", "%*d %s"},
    };
    // Each of these four reads an argument that a key without conversions never supplies.
    if (!hasConversions) {
        texts.insert(texts.end(), {{"huge width", "%2000000000zu"},
                                   {"huge precision", "%.2000000000f"},
                                   {"positional", "%1$s"},
                                   {"number", "%d"}});
        return texts;
    }
    // Replaces flags, width and precision with a width of 2000000000; "%5.1f" becomes
    // "%2000000000f" and "%lld" becomes "%2000000000lld".
    texts.push_back({"huge width", rewriteConversions(english, [](const std::string& c) {
                         return "%2000000000" + c.substr(c.find_first_not_of("%-+ #0123456789."));
                     })});
    // Same cut as above, with a precision of 999999999 in front of the modifiers and letter.
    texts.push_back({"huge precision", rewriteConversions(english, [](const std::string& c) {
                         return "%.999999999" + c.substr(c.find_first_not_of("%-+ #0123456789."));
                     })});
    // Drops only the '%' and puts "%1$" in its place, so "%s" becomes "%1$s".
    texts.push_back({"positional", rewriteConversions(english, [](const std::string& c) {
                         return "%1$" + c.substr(1);
                     })});
    // A text conversion becomes a number and any other becomes text, so each argument would be
    // read as the wrong kind.
    texts.push_back({"wrong kind", rewriteConversions(english, [](const std::string& c) {
                         return letterOf(c) == "s" ? std::string("%d") : std::string("%s");
                     })});
    // The lambda keeps first in its own state across calls, so only the first conversion is
    // replaced by "-" and the text reads one argument fewer than the key supplies.
    texts.push_back({"one conversion too few", rewriteConversions(english, [first = true](const std::string& c) mutable {
                         const bool drop = first;
                         first = false;
                         return drop ? std::string("-") : c;
                     })});
    return texts;
}

// The program's text for a key and the English text formatted with the same
// arguments, by the arguments the key's English text reads.
using Formatter = std::function<std::pair<wxString, wxString>(const std::string& key, const wxString& english)>;

// Captures the arguments by value, so a Formatter can outlive the call that built it.
template <typename... A>
Formatter with(A... args)
{
    return [=](const std::string& key, const wxString& english) {
        // The first element is what the program shows for the key; the second is the English text
        // formatted with the same arguments, for comparison.
        return std::make_pair(textformat::formatText(key, args...), textformat::apply(english, args...));
    };
}

// Keyed by signatureOf of an English text. Every signature in en.lng needs a row here, which the
// hostile-file test asserts. The table is built once on the first call.
const std::map<std::string, Formatter>& formatters()
{
    const std::string host = "host.example";
    // host is copied into each Formatter, so the table stays valid after this local is gone.
    static const std::map<std::string, Formatter> table = {
        {"", with()},
        {"s", with(host)},
        {"d", with(7)},
        {"lld", with(std::int64_t{5000000000})},
        {"zu", with(std::size_t{2})},
        {"zu,zu", with(std::size_t{2}, std::size_t{3})},
        {"s,s", with(host, std::string("Ping"))},
        {"s,d", with(host, 12)},
        {"d,d", with(3, 4)},
        {"s,s,d", with(host, std::string("HTTPS"), 9)},
        {"d,s,s", with(5, host, std::string("bad syntax"))},
        {"s,d,s", with(host, 443, std::string("TCP"))},
        {"f,lld", with(99.5, std::int64_t{1200})},
        {"lld,lld", with(std::int64_t{1}, std::int64_t{2})},
        {"s,s,s", with(host, std::string("Ping"), std::string("3 h 5 min"))},
        {"d,s", with(2, std::string("12 min"))},
        {"lld,s", with(std::int64_t{4}, std::string("1 h 45 min"))},
        {"lld,lld,lld", with(std::int64_t{1}, std::int64_t{2}, std::int64_t{3})},
        {"lld,lld,lld,lld", with(std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4})},
        {"lld,lld,lld,lld,lld",
         with(std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5})},
    };
    return table;
}

// Writes "key = value" lines, escaping newline and tab as "\n" and "\t" so that
// Translations::parse reads the same text back. Every other byte, backslash included, is written
// raw.
void writeLanguage(const std::string& path, const std::map<std::string, std::string>& entries)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [key, text] : entries) {
        std::string escaped;
        for (char c : text)
            escaped += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
        out << key << " = " << escaped << "\n";
    }
}

// The Translations catalogue is process-wide, so each test here leaves the shipped files and
// English loaded.
class HostileLanguageFile : public ::testing::Test {
protected:
    void TearDown() override
    {
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage("en");
    }
};

// Every key of every shipped language, with each hostile text in its place:
// a translation falls back to the English text, and a damaged English text is
// shown as it is; nothing reads an argument that is not there, and no huge
// width allocates gigabytes.
TEST_F(HostileLanguageFile, EveryKeyFallsBackInsteadOfMisreadingItsArguments)
{
    // The undamaged English entries serve both as the source of hostile variants and as the
    // fallback file written beside each damaged language.
    const auto english = readLanguage("en");
    std::set<std::string> codes;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TV_SOURCE_DIR) + "/lang"))
        if (entry.path().extension() == ".lng")
            codes.insert(entry.path().stem().string());
    // The loops below are meaningful only when English and at least one translation are shipped.
    ASSERT_TRUE(codes.count("en") && codes.count("de"));

    // The hostile variants of every key, by the variant's name.
    std::map<std::string, std::map<std::string, std::string>> variants;
    // Groups the damaged texts as variant name, then key, then hostile text, so each variant
    // becomes one whole damaged file.
    for (const auto& [key, text] : english) {
        ASSERT_TRUE(formatters().count(signatureOf(text)))
            << key << ": add a row for the arguments '" << signatureOf(text) << "'";
        for (const auto& [name, hostile] : hostileTexts(text))
            variants[name][key] = hostile;
    }
    for (const std::string& code : codes) {
        const auto shipped = readLanguage(code);
        for (const auto& [variant, hostile] : variants) {
            SCOPED_TRACE(code + ", " + variant);
            testsupport::TempDir dir;
            std::map<std::string, std::string> damaged;
            // Keys that are in English but not in this language are not added; lookups for them
            // fall back to English anyway.
            for (const auto& [key, text] : shipped) {
                const auto it = hostile.find(key);
                damaged[key] = it != hostile.end() ? it->second : text;
            }
            writeLanguage(dir / (code + ".lng"), damaged);
            // A translation needs an undamaged English file next to it, so its fallback has
            // somewhere to go.
            if (code != "en")
                writeLanguage(dir / "en.lng", english);
            Translations::instance().loadDirectory(dir.path());
            ASSERT_TRUE(Translations::instance().setLanguage(code));
            // Every English key is checked, formatted with the arguments its undamaged English
            // text reads.
            for (const auto& [key, text] : hostile) {
                const auto en = english.find(key);
                ASSERT_NE(en, english.end()) << key;
                const auto [shown, englishShown] =
                    formatters().at(signatureOf(en->second))(key, Translations::fromUtf8Lossy(en->second));
                // For English itself there is nothing to fall back to, so the damaged text must be
                // shown as it is, decoded lossily.
                if (code == "en")
                    EXPECT_EQ(shown, Translations::fromUtf8Lossy(text)) << key;
                else
                    EXPECT_EQ(shown, englishShown) << key;
            }
        }
    }
}

// Shows that a mismatching translation falls back on every call but is reported in the log only
// once.
TEST_F(HostileLanguageFile, AMismatchIsLoggedOncePerKey)
{
    testsupport::TempDir dir;
    // A key of its own: each key is reported once per process.
    writeLanguage(dir / "en.lng", {{"test.once", "Version %s"}});
    // Twelve conversions against the one argument that the English text reads.
    writeLanguage(dir / "de.lng", {{"test.once", "Version %s%s%s%s%s%s%s%s%s%s%s%s"}});
    Translations::instance().loadDirectory(dir.path());
    ASSERT_TRUE(Translations::instance().setLanguage("de"));
    // Capture starts after loading, so only the warnings from formatText are counted.
    testsupport::LogCapture log;
    EXPECT_EQ(textformat::formatText("test.once", "1.2"), "Version 1.2");
    EXPECT_EQ(textformat::formatText("test.once", "1.2"), "Version 1.2");
    // A line counts when it mentions the key, whatever the rest of its wording.
    std::size_t warnings = 0;
    for (const std::string& line : log.lines())
        warnings += line.find("test.once") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
}

} // namespace

#include "core/translations.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLanguageNameKey = "_language_name";
constexpr const char* kFallbackCode = "en";

std::string trimBlanks(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Only \n and \t are escapes; any other backslash is kept and the character
// after it is read normally (so "\\n" is a backslash and a line feed).
std::string unescape(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 't')) {
            out += s[i + 1] == 'n' ? '\n' : '\t';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool hasLngExtension(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".lng";
}

// Whole file, or false when it cannot be opened, read, or is implausibly large.
bool readFile(const fs::path& path, std::string& content)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > Translations::kMaxFileBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(static_cast<std::size_t>(size), '\0');
    in.read(content.data(), static_cast<std::streamsize>(size));
    // The file may have shrunk since its size was taken.
    content.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 with `bad` set to the
// number of bytes that form the longest invalid prefix to replace (at least 1).
std::size_t utf8SequenceLength(const std::string& s, std::size_t i, std::size_t& bad)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;   // no overlong forms
        if (b0 == 0xED) hi = 0x9F;   // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;   // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size())
            return 0;
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max)
            return 0;
        bad = k + 1;
    }
    return len;
}

}  // namespace

Translations& Translations::instance()
{
    static Translations translations;
    return translations;
}

std::map<std::string, std::string> Translations::parse(const std::string& content)
{
    std::map<std::string, std::string> entries;
    std::size_t start = 0;
    while (start < content.size()) {
        auto end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;

        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        entries[trimBlanks(line.substr(0, eq))] = unescape(trimBlanks(line.substr(eq + 1)));
    }
    return entries;
}

void Translations::loadDirectory(const std::string& dir)
{
    languages_.clear();
    catalogs_.clear();

    const fs::path root(dir);
    if (!fs::exists(root))
        return;

    for (const auto& entry : fs::directory_iterator(root)) {
        std::error_code ec;
        if (!entry.is_regular_file(ec) || ec || !hasLngExtension(entry.path()))
            continue;
        std::string content;
        if (!readFile(entry.path(), content))
            continue;
        auto entries = parse(content);
        if (entries.empty())
            continue;

        LanguageInfo info;
        info.code = entry.path().stem().string();
        const auto name = entries.find(kLanguageNameKey);
        info.name = name != entries.end() ? name->second : info.code;
        info.path = entry.path().string();
        catalogs_[info.code] = std::move(entries);
        languages_.push_back(std::move(info));
    }

    std::stable_sort(languages_.begin(), languages_.end(),
                     [](const LanguageInfo& a, const LanguageInfo& b) { return a.code < b.code; });
}

bool Translations::setLanguage(const std::string& code)
{
    if (catalogs_.find(code) == catalogs_.end())
        return false;
    currentCode_ = code;
    // A copy, so a listener that replaces itself does not destroy the running callable.
    const auto listener = listener_;
    if (listener)
        listener();
    return true;
}

void Translations::setChangeListener(std::function<void()> listener)
{
    listener_ = std::move(listener);
}

std::string Translations::lookup(const std::string& key) const
{
    const auto findIn = [&](const std::string& code) -> const std::string* {
        const auto catalog = catalogs_.find(code);
        if (catalog == catalogs_.end())
            return nullptr;
        const auto text = catalog->second.find(key);
        return text != catalog->second.end() ? &text->second : nullptr;
    };
    if (const auto* text = findIn(currentCode_))
        return *text;
    if (currentCode_ != kFallbackCode) {
        if (const auto* text = findIn(kFallbackCode))
            return *text;
    }
    return key;
}

wxString Translations::tr(const std::string& key) const
{
    return fromUtf8Lossy(lookup(key));
}

wxString Translations::englishText(const std::string& key) const
{
    const auto catalog = catalogs_.find(kFallbackCode);
    if (catalog != catalogs_.end())
        if (const auto text = catalog->second.find(key); text != catalog->second.end())
            return fromUtf8Lossy(text->second);
    return fromUtf8Lossy(key);
}

wxString Translations::fromUtf8Lossy(const std::string& utf8)
{
    // The toolkit's decoder lets surrogates and code points above U+10FFFF
    // through, which later fail in the GUI layer, so validate here.
    std::string repaired;
    std::size_t copied = 0;  // bytes of utf8 already taken over into repaired
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t bad = 1;
        const std::size_t len = utf8SequenceLength(utf8, i, bad);
        if (len > 0) {
            i += len;
            continue;
        }
        repaired.append(utf8, copied, i - copied);
        repaired += "\xEF\xBF\xBD";
        i += bad;
        copied = i;
    }
    if (copied == 0)
        return wxString::FromUTF8(utf8.data(), utf8.size());
    repaired.append(utf8, copied, std::string::npos);
    return wxString::FromUTF8(repaired.data(), repaired.size());
}

#pragma once
// The process-wide catalogue of interface texts, loaded from "*.lng" files.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

struct LanguageInfo {
    std::string code;  ///< file name without extension
    std::string name;  ///< "_language_name", or the code
    std::string path;  ///< full path of the file
};

class Translations {
public:
    static Translations& instance();

    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    /// Replaces languages and catalogues with the "*.lng" files of dir.
    /// A missing dir gives no languages; a dir whose status or listing cannot
    /// be read throws std::filesystem::filesystem_error.
    void loadDirectory(const std::string& dir);
    /// Makes a loaded language current and calls the listener; false if not loaded.
    bool setLanguage(const std::string& code);
    void setChangeListener(std::function<void()> listener);

    /// Current language's text, else English, else the key itself.
    std::string lookup(const std::string& key) const;
    /// lookup() as a toolkit string (from UTF-8; invalid bytes become U+FFFD).
    wxString tr(const std::string& key) const;
    /// The English text whatever the current language, else the key itself.
    wxString englishText(const std::string& key) const;

    const std::vector<LanguageInfo>& languages() const { return languages_; }
    const std::string& currentLanguage() const { return currentCode_; }

    /// Parses one language file's bytes into key/value entries (exposed for tests).
    static std::map<std::string, std::string> parse(const std::string& content);

    /// UTF-8 to toolkit string that never loses the whole text: each invalid
    /// byte sequence (also surrogates and overlong forms) becomes U+FFFD,
    /// where FromUTF8 would give an empty or broken string.
    static wxString fromUtf8Lossy(const std::string& utf8);

    /// Files larger than this are treated as unreadable (a language file is a few KiB).
    static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

private:
    Translations() = default;

    std::vector<LanguageInfo> languages_;
    std::string currentCode_ = "en";
    std::map<std::string, std::map<std::string, std::string>> catalogs_;
    std::function<void()> listener_;
};

/// Shorthand for Translations::instance().tr(key).
inline wxString tr(const std::string& key) { return Translations::instance().tr(key); }

#pragma once
// Finding the help page for the current language and the URL that opens it.
#include <string>

#include <wx/string.h>

/// The help page in helpDir for a language: "<code>.html", else "en.html";
/// empty when neither exists. A code that is not a plain language code
/// (letters, digits, '-' and '_') is treated as English.
std::string helpFilePath(const std::string& helpDir, const std::string& languageCode);

/// A file:// URL for an absolute path: "file://" followed by the path with
/// every byte other than unreserved characters and '/' percent-encoded.
wxString fileUrl(const std::string& absolutePath);

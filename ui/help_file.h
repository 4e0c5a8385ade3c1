#pragma once
// Finding the help page for the current language, the URL that opens it, and
// opening it in the desktop's browser.
#include <functional>
#include <string>

#include <wx/string.h>

/// The help page in helpDir for a language: "<code>.html", else "en.html";
/// empty when neither exists. A code that is not a plain language code
/// (letters, digits, '-' and '_') is treated as English.
std::string helpFilePath(const std::string& helpDir, const std::string& languageCode);

/// A file:// URL for an absolute path: "file://" followed by the path with
/// every byte other than unreserved characters and '/' percent-encoded.
wxString fileUrl(const std::string& absolutePath);

/// Opens url in the desktop's browser without waiting for it. noBrowser is
/// called (on the GUI thread, possibly later) when no browser could show it:
/// xdg-open is missing or reports that it found nothing to open the page with.
void openInBrowser(const wxString& url, std::function<void()> noBrowser);

#include "ui/help_file.h"

#include <wx/filefn.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// ASCII only, whatever the locale says about bytes above 127.
bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isPlainCode(const std::string& code)
{
    return !code.empty() && std::all_of(code.begin(), code.end(), [](unsigned char c) {
        return isAsciiAlnum(c) || c == '-' || c == '_';
    });
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

std::string helpFilePath(const std::string& helpDir, const std::string& languageCode)
{
    if (isPlainCode(languageCode)) {
        const std::string own = helpDir + "/" + languageCode + ".html";
        if (isFile(own))
            return own;
    }
    const std::string english = helpDir + "/en.html";
    return isFile(english) ? english : std::string();
}

wxString fileUrl(const std::string& absolutePath)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolutePath) {
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return wxString::FromAscii(url.c_str());
}

void openInBrowser(const wxString& url, std::function<void()> noBrowser)
{
    // xdg-open is started by the toolkit too, but its answer is thrown away
    // there: on a desktop without a browser it exits with a failure status,
    // and the help command would silently do nothing.
    wxString searchPath;
    wxString xdgOpen;
    if (wxGetEnv("PATH", &searchPath) && wxFindFileInPath(&xdgOpen, searchPath, "xdg-open")) {
        auto process = std::make_unique<wxProcess>();
        process->Bind(wxEVT_END_PROCESS, [noBrowser](wxProcessEvent& event) {
            if (event.GetExitCode() != 0 && noBrowser)
                noBrowser();
            // Not handled: the toolkit then deletes the process object.
            event.Skip();
        });
        const wxString argv0 = xdgOpen;
        const wxString argv1 = url;
        const wchar_t* argv[] = {argv0.wc_str(), argv1.wc_str(), nullptr};
        if (wxExecute(argv, wxEXEC_ASYNC, process.get()) > 0) {
            // Owned by the toolkit from now on, until the process ends.
            process.release();
            return;
        }
    }
    if (!wxLaunchDefaultBrowser(url) && noBrowser)
        noBrowser();
}

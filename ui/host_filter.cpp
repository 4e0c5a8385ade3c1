/*
 * Decides which targets the list shows and which health state each one is counted under.
 * assessHost reduces a target's latest results to one HostState and a problem flag.
 * HostFilter::setText prepares a trimmed, lowered needle once, and matches applies the
 * problems-only switch, then the picked state, then a case-insensitive substring search over the
 * target's texts. Pure ASCII texts are compared byte by byte; any other text is lowered through
 * wxString.
 */
#include "ui/host_filter.h"

#include <algorithm>

#include <wx/string.h>

namespace {

bool isAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowered(char c)
{
    // Lowers only ASCII capitals; every other byte, including those of UTF-8 sequences, passes
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), lowered);
    return s;
}

// Lower case of any letter: the toolkit's rule, which follows the locale,
// and the Latin-1 capitals, which a program started without one still
// needs (a German "Ü" in a description).
wxString loweredText(const wxString& text)
{
    wxString out = text.Lower();
    for (wxString::iterator it = out.begin(); it != out.end(); ++it) {
        const wxUniChar c = *it;
        // 0xC0 to 0xDE are the Latin-1 capitals except 0xD7, the multiplication sign; adding 0x20
        // gives the small letter, so Ü (0xDC) becomes ü (0xFC).
        if (c.GetValue() >= 0xC0 && c.GetValue() <= 0xDE && c.GetValue() != 0xD7)
            *it = wxUniChar(c.GetValue() + 0x20);
    }
    return out;
}

// Most texts are ASCII and are searched byte by byte; any other text is
// lowered by the toolkit, which knows the case of every letter.
bool contains(const std::string& haystack, const std::string& needle, bool needleAscii)
{
    if (needleAscii && isAscii(haystack)) {
        // The needle was lowered in setText, so only the haystack side is lowered in the
        // comparison.
        const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                    [](char a, char b) { return lowered(a) == b; });
        return it != haystack.end();
    }
    // The needle went through the same loweredText rule in setText, so lowering the haystack here
    // is enough.
    return loweredText(wxString::FromUTF8(haystack)).Find(wxString::FromUTF8(needle)) != wxNOT_FOUND;
}

} // namespace

HostHealth assessHost(const Target& target, const LatestResults& latest, std::int32_t tlsWarnDays)
{
    HostHealth health;
    if (!target.enabled) {
        health.state = HostState::Paused;
        return health;
    }
    bool any = false, down = false, slow = false, expiring = false;
    for (const Service& service : target.services) {
        // A service with no result yet is skipped; when every service of a host lacks one, the
        // host is Unchecked.
        const auto it = latest.find({target.hostname, service.name});
        if (it == latest.end())
            continue;
        any = true;
        const ScanResult& r = it->second;
        if (r.status != ProbeStatus::Available)
            down = true;
        else if (r.slow)
            slow = true;
        if (r.certificateExpiring(tlsWarnDays))
            expiring = true;
    }
    // The worst state wins: one service down makes the host Down even when others are only slow.
    health.state = down ? HostState::Down : slow ? HostState::Slow : any ? HostState::Up : HostState::Unchecked;
    // An expiring certificate is a problem without changing the state, so an Up host can still
    // show under problems only.
    health.problem = down || slow || expiring;
    return health;
}

void HostFilter::setText(const std::string& text)
{
    text_ = text;
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    // Only spaces and tabs are trimmed, so "  Web " becomes "web"; a text of blanks alone gives an
    // empty needle, which matches every host.
    std::string trimmed = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    needleAscii_ = isAscii(trimmed);
    needle_ = needleAscii_ ? lowerAscii(trimmed) : loweredText(wxString::FromUTF8(trimmed)).utf8_string();
}

bool HostFilter::matches(const Target& target, const HostHealth& health,
                         const std::string& shownAddress) const
{
    // The flag checks come before any text search.
    if (problemsOnly_ && !health.problem)
        return false;
    if (state_ && health.state != *state_)
        return false;
    if (needle_.empty())
        return true;
    // Empty fields are skipped and never match.
    auto has = [&](const std::string& s) { return !s.empty() && contains(s, needle_, needleAscii_); };
    if (has(target.hostname) || has(target.ipAddress) || has(shownAddress) || has(target.description) ||
        has(target.group))
        return true;
    return std::any_of(target.services.begin(), target.services.end(),
                       [&](const Service& s) { return has(s.name); });
}

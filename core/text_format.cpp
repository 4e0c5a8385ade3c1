/*
 * Checks a printf-style format against the list of argument kinds a caller will pass, and logs a
 * warning when a text for some key does not fit them. accepts walks each conversion in turn:
 * flags, width, precision, length modifier, then the conversion letter. Each conversion must match
 * the next kind, and the counts must be equal. reportMismatch keeps a process-wide set of keys
 * already logged, guarded by its own mutex, so each key is warned about at most once.
 */
#include "core/text_format.h"

#include <mutex>
#include <set>

#include "core/logger.h"

namespace textformat {
namespace {

bool isDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

// Skips a width or precision from i; false when a "*" is there instead or
// the number exceeds kMaxWidth.
bool skipNumber(const wxString& text, std::size_t& i)
{
    // A "*" takes its width from an argument that the kind list does not describe, so such a
    // format is refused.
    if (i < text.length() && text[i] == '*')
        return false;
    unsigned value = 0;
    while (i < text.length() && isDigit(text[i])) {
        value = value * 10 + static_cast<unsigned>(text[i].GetValue() - '0');
        // The check runs after every digit, so value stays small and cannot overflow: for "999", 9
        // passes and 99 is over 64, so the function returns false at the second digit.
        if (value > kMaxWidth)
            return false;
        ++i;
    }
    return true;
}

// The length modifier must match exactly. "%ld" with Int fails because length is "l", and "%lld"
// with Int fails because Int wants no length.
bool conversionFits(const wxString& length, wxUniChar conversion, Arg arg)
{
    const bool integer = conversion == 'd' || conversion == 'i';
    switch (arg) {
    case Arg::Text: return length.empty() && conversion == 's';
    case Arg::Int: return length.empty() && integer;
    case Arg::LongLong: return length == "ll" && integer;
    case Arg::Size: return length == "z" && (conversion == 'u' || conversion == 'd');
    case Arg::Double:
        return length.empty() && wxString("fFeEgG").Find(conversion) != wxNOT_FOUND;
    }
    return false;
}

} // namespace

bool accepts(const wxString& format, std::initializer_list<Arg> args)
{
    auto next = args.begin();
    for (std::size_t i = 0; i < format.length(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        // For "%%", i is left on the second '%', and the loop's ++i steps past it, so no argument
        // is consumed.
        if (i < format.length() && format[i] == '%')
            continue;
        while (i < format.length() && wxString("-+ #0").Find(format[i]) != wxNOT_FOUND)
            ++i;
        if (!skipNumber(format, i))
            return false;
        if (i < format.length() && format[i] == '.') {
            ++i;
            if (!skipNumber(format, i))
                return false;
        }
        wxString length;
        while (i < format.length() && wxString("hlLqjzt").Find(format[i]) != wxNOT_FOUND)
            length += format[i++];
        // This rejects a lone '%' at the end, more conversions than arguments, and positional
        // forms. In "%1$s", skipNumber reads the 1, and '$' then fails conversionFits.
        if (i >= format.length() || next == args.end() || !conversionFits(length, format[i], *next))
            return false;
        ++next;
    }
    // Fewer conversions than arguments is rejected too.
    return next == args.end();
}

namespace detail {

void reportMismatch(const std::string& key, bool fallback)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        // insert reports false for a key that is already in the set. The lock covers only the set,
        // and logging happens after it is released.
        if (!reported.insert(key).second)
            return;
    }
    gLogger.log(LogLevel::Warn, "The text of '%s' does not fit its arguments; %s", key.c_str(),
                fallback ? "the English text is shown instead" : "shown unformatted");
}

} // namespace detail
} // namespace textformat

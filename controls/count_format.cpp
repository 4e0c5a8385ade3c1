/*
 * Fills printf-like translated patterns without printf itself. Fill walks the pattern, turning %%
 * into % and each %d, %i or %u (with up to two l's) or a bare %s into the next argument, in order.
 * FormatValues passes strings straight through, while FormatCounts first renders its integers with
 * %lld.
 */
#include "controls/count_format.h"

#include <vector>

namespace {

wxString Fill(const wxString& pattern, const std::vector<wxString>& args)
{
    std::size_t next = 0;
    wxString out;
    const std::size_t len = pattern.length();
    for (std::size_t i = 0; i < len; ++i) {
        const wxUniChar c = pattern[i];
        // A % at the very end of the pattern is copied literally.
        if (c != '%' || i + 1 >= len) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // Accepts at most two l's: j goes from i + 1 to i + 3 and stops there.
        while (j < len && pattern[j] == 'l' && j - i <= 2)
            ++j;
        const bool conversion = j < len && (pattern[j] == 'd' || pattern[j] == 'i' || pattern[j] == 'u' ||
                                            (pattern[j] == 's' && j == i + 1));
        // Unknown specifiers, or conversions past the last argument, stay as they are: "%d of %d"
        // with one value 5 becomes "5 of %d".
        if (conversion && next < args.size()) {
            out << args[next++];
            // Setting i to j lets the loop's ++i step past the conversion letter.
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

wxString FormatValues(const wxString& pattern, std::initializer_list<wxString> values)
{
    return Fill(pattern, std::vector<wxString>(values));
}

wxString FormatCounts(const wxString& pattern, std::initializer_list<long long> values)
{
    std::vector<wxString> texts;
    for (long long v : values)
        texts.push_back(wxString::Format("%lld", v));
    return Fill(pattern, texts);
}

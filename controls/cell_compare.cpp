/*
 * Implements the column orders. The numeric one reads the leading integer with wcstol, and the
 * case-free one compares with wcscasecmp. NoCaseKey lowers each character so a sort can compare
 * precomputed keys.
 */
#include "controls/cell_compare.h"

#include <cwchar>
#include <cwctype>

namespace cellview {

namespace {
int Sign(long long v)
{
    return (v > 0) - (v < 0);
}
} // namespace

long LeadingNumber(const wxString& text)
{
    const std::wstring wide = text.ToStdWstring();
    // Values outside long's range come back as LONG_MAX or LONG_MIN.
    return std::wcstol(wide.c_str(), nullptr, 10);
}

int CompareNumeric(const wxString& a, const wxString& b)
{
    const long x = LeadingNumber(a);
    const long y = LeadingNumber(b);
    return (x > y) - (x < y);
}

int CompareNoCase(const wxString& a, const wxString& b)
{
    const std::wstring x = a.ToStdWstring();
    const std::wstring y = b.ToStdWstring();
    return Sign(wcscasecmp(x.c_str(), y.c_str()));
}

std::wstring NoCaseKey(const wxString& text)
{
    std::wstring key = text.ToStdWstring();
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return key;
}

} // namespace cellview

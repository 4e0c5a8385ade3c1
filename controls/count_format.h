#pragma once
// Fills values into a text taken from a language file. The text is outside
// data, so it is never handed to printf: each value conversion (%d, %i, %u,
// with l or ll, or %s) takes the next value as it is, "%%" becomes "%", and
// anything else, including conversions beyond the given values, is kept as
// written.
#include <wx/string.h>

#include <initializer_list>

/// The values are texts: a %d in a damaged translation can never misread one.
wxString FormatValues(const wxString& pattern, std::initializer_list<wxString> values);

/// FormatValues with integers.
wxString FormatCounts(const wxString& pattern, std::initializer_list<long long> values);

#pragma once
// Fills integers into a text taken from a language file. The text is outside
// data, so it is never handed to printf: each integer conversion (%d, %i, %u,
// with l or ll, or %s) takes the next value, "%%" becomes "%", and anything
// else, including conversions beyond the given values, is kept as written.
#include <wx/string.h>

#include <initializer_list>

wxString FormatCounts(const wxString& pattern, std::initializer_list<long long> values);

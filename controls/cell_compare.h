#pragma once
// The two orders a sortable column can have: the leading integer of the text,
// or the text itself without regard to case. Each answers -1, 0 or 1.
#include <wx/string.h>

#include <string>

namespace cellview {

/// Leading base-10 integer of a text as the C library reads it: blanks and a
/// sign accepted, reading stops at the first non-digit, no digits give 0.
long LeadingNumber(const wxString& text);

/// Compares the leading integers of two texts.
int CompareNumeric(const wxString& a, const wxString& b);

/// Compares two texts character by character after lowering the case.
int CompareNoCase(const wxString& a, const wxString& b);

/// The text lowered character by character, so that plain comparisons of two
/// keys order them as CompareNoCase orders the texts (sorting builds each key once).
std::wstring NoCaseKey(const wxString& text);

} // namespace cellview

#pragma once
// The checks a new catalogue entry must pass before it is added, in the
// order the user is told about them.
#include <cstddef>
#include <vector>

#include <wx/string.h>

#include "model/service.h"

enum class ServiceEntryProblem {
    None,
    SingleIcmp,    ///< the catalogue keeps its one built-in ICMP entry
    NameRequired,  ///< empty name (blanks count as a name)
    NameTooLong,   ///< more than kMaxServiceNameLength characters
    InvalidPort,   ///< port 0, i.e. nothing valid was typed
    Duplicate,     ///< protocol and port already in the catalogue
};

/// Longest accepted name, in characters: names become list column titles and
/// the key of every stored result.
inline constexpr std::size_t kMaxServiceNameLength = 64;

/// The port as typed into the port field: 1 to 65535, or 0 for anything else
/// (empty, not a whole decimal number, out of range).
int ParsePortText(const wxString& text);

/// Number of characters (code points) of a UTF-8 text.
std::size_t Utf8Length(const std::string& text);

/// The first problem of the service against the catalogue, or None.
ServiceEntryProblem CheckNewService(const Service& service, const std::vector<Service>& catalogue);

/*
 * Parses typed port text, counts UTF-8 characters and checks a new catalogue service.
 * CheckNewService returns the first problem in its fixed order.
 */
#include "ui/service_entry_check.h"

#include <algorithm>

int ParsePortText(const wxString& text)
{
    wxString digits = text;
    digits.Trim(true).Trim(false);
    // Text longer than five characters is rejected before parsing, so value stays at most 99999
    // and cannot overflow. " 443 " gives 443, while "70000" and "+80" give 0.
    if (digits.empty() || digits.length() > 5)
        return 0;
    long value = 0;
    for (wxUniChar c : digits) {
        const auto code = c.GetValue();
        if (code < '0' || code > '9')
            return 0;
        value = value * 10 + static_cast<long>(code - '0');
    }
    return value >= 1 && value <= 65535 ? static_cast<int>(value) : 0;
}

std::size_t Utf8Length(const std::string& text)
{
    // Every character has exactly one byte that is not a continuation byte.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // For "é", stored as bytes 0xC3 0xA9, only 0xA9 is a continuation byte, so the count is 1.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

ServiceEntryProblem CheckNewService(const Service& service, const std::vector<Service>& catalogue)
{
    if (service.protocol == Protocol::ICMP)
        return ServiceEntryProblem::SingleIcmp;
    if (service.name.empty())
        return ServiceEntryProblem::NameRequired;
    if (Utf8Length(service.name) > kMaxServiceNameLength)
        return ServiceEntryProblem::NameTooLong;
    if (service.port == 0)
        return ServiceEntryProblem::InvalidPort;
    if (std::any_of(catalogue.begin(), catalogue.end(), [&](const Service& s) { return s.sameAs(service); }))
        return ServiceEntryProblem::Duplicate;
    return ServiceEntryProblem::None;
}

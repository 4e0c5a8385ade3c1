#pragma once
// Joins message pieces. GCC 12 warns falsely (-Wrestrict) on
// "literal" + std::string temporaries at -O2; appending avoids it.
#include <initializer_list>
#include <string>
#include <string_view>

inline std::string concat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (auto p : parts)
        out.append(p);
    return out;
}

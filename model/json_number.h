#pragma once
// Reading JSON numbers into the fixed-width integers of the records.
//
// The library's own get<int>() casts a floating-point value straight to the
// integer type, which is undefined for values out of that type's range (a file
// may hold 1e300). These helpers give every number a defined result: the
// fraction is truncated and the value is taken modulo 2^bits, as an integer
// cast does. A boolean counts as 0 or 1; any other JSON type raises the
// library's own type error ("type must be number, but is ...").
#include <cstdint>

#include <nlohmann/json.hpp>

std::uint16_t jsonToUint16(const nlohmann::json& value);
std::int32_t jsonToInt32(const nlohmann::json& value);

/// True when the value, read as an integer as above (without the wrap-around),
/// equals one: 1, 1.0, 1.9 and true do; "1" raises the library's type error.
bool jsonIntegerIsOne(const nlohmann::json& value);

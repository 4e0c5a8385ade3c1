#include "model/json_number.h"

#include <cmath>
#include <string>

namespace {

// An integer (signed or unsigned, wrapped to 64 bits) or a boolean as 0 or 1.
// get<std::int64_t>() alone would refuse booleans, which the file format
// accepts wherever it reads a number.
std::int64_t integerOrBoolean(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned())
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    throw nlohmann::json::type_error::create(
        302, "type must be number, but is " + std::string(value.type_name()), &value);
}

// The value modulo `modulus` (a power of two no larger than 2^32), as a
// 64-bit integer whose low bits are those an integer cast would keep.
std::int64_t truncatedModulo(const nlohmann::json& value, double modulus)
{
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return 0;
        // fmod is exact, and its result is below 2^32 in magnitude, so the
        // conversion to int64 is always defined.
        return static_cast<std::int64_t>(std::fmod(std::trunc(d), modulus));
    }
    return integerOrBoolean(value);
}

} // namespace

std::uint16_t jsonToUint16(const nlohmann::json& value)
{
    return static_cast<std::uint16_t>(truncatedModulo(value, 65536.0));
}

std::int32_t jsonToInt32(const nlohmann::json& value)
{
    return static_cast<std::int32_t>(truncatedModulo(value, 4294967296.0));
}

bool jsonIntegerIsOne(const nlohmann::json& value)
{
    if (value.is_number_float()) {
        const double d = value.get<double>();
        return std::isfinite(d) && std::trunc(d) == 1.0;
    }
    return integerOrBoolean(value) == 1;
}

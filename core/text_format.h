#pragma once
// Printf-style interface texts whose format comes from a language file. The
// files are outside input: a format is used only when its conversions take
// exactly the arguments the program passes, so a damaged or hand-edited file
// can garble a message but never make the formatting read the wrong argument.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

#include <wx/string.h>

#include "core/translations.h"

namespace textformat {

/// The kinds of argument the program formats with.
enum class Arg { Text, Int, LongLong, Size, Double };

/// Widths and precisions above this are refused: an interface text never
/// needs more, and a huge one makes the formatting allocate gigabytes.
inline constexpr unsigned kMaxWidth = 64;

/// True when the conversions of format (apart from "%%") take exactly these
/// arguments in this order: Text "%s", Int "%d"/"%i", LongLong "%lld"/"%lli",
/// Size "%zu"/"%zd", Double "%f"/"%e"/"%g" (any case). Flags, and widths and
/// precisions up to kMaxWidth are allowed; "*", "n$" and every other
/// conversion are not.
bool accepts(const wxString& format, std::initializer_list<Arg> args);

namespace detail {

template <typename T>
constexpr Arg kindOf()
{
    using U = std::decay_t<T>;
    if constexpr (std::is_floating_point_v<U>)
        return Arg::Double;
    else if constexpr (std::is_same_v<U, std::size_t>)
        return Arg::Size;
    else if constexpr (std::is_integral_v<U> && sizeof(U) > sizeof(int))
        return Arg::LongLong;
    else if constexpr (std::is_integral_v<U>)
        return Arg::Int;
    else
        return Arg::Text;
}

// Each argument in the one type its conversion reads.
template <typename T>
auto normalized(const T& value)
{
    using U = std::decay_t<T>;
    if constexpr (std::is_floating_point_v<U>)
        return static_cast<double>(value);
    else if constexpr (std::is_same_v<U, std::size_t>)
        return value;
    else if constexpr (std::is_integral_v<U> && sizeof(U) > sizeof(int))
        return static_cast<long long>(value);
    else if constexpr (std::is_integral_v<U>)
        return static_cast<int>(value);
    else if constexpr (std::is_same_v<U, std::string>)
        return Translations::fromUtf8Lossy(value);
    else
        return wxString(value);
}

/// Logs once per key that its text does not fit its arguments (fallback
/// tells whether the English text was shown instead).
void reportMismatch(const std::string& key, bool fallback);

} // namespace detail

/// Formats format with args when it accepts them; otherwise format unchanged.
template <typename... Args>
wxString apply(const wxString& format, const Args&... args)
{
    if (!accepts(format, {detail::kindOf<Args>()...}))
        return format;
    return wxString::Format(format, detail::normalized(args)...);
}

/// The translation of key formatted with args (std::string arguments are
/// UTF-8). Every interface text with conversions is formatted here, never
/// with wxString::Format directly: language files are outside input. A
/// translation that does not take these arguments is replaced by the English
/// text, and shown unformatted when that does not take them either; either
/// is logged once per key.
template <typename... Args>
wxString formatText(const std::string& key, const Args&... args)
{
    const std::initializer_list<Arg> kinds{detail::kindOf<Args>()...};
    const wxString format = tr(key);
    if (accepts(format, kinds))
        return wxString::Format(format, detail::normalized(args)...);
    const wxString english = Translations::instance().englishText(key);
    const bool fallback = accepts(english, kinds);
    detail::reportMismatch(key, fallback);
    if (!fallback)
        return format;
    return wxString::Format(english, detail::normalized(args)...);
}

} // namespace textformat

#pragma once

namespace ks
{
// The application's version, as the log header and the title bar quote it.
inline constexpr const char* kApplicationVersion = "1.1.1";
} // namespace ks

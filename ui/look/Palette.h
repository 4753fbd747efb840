/*
 * Holds colours as plain integers, so the header needs no framework type; colourOf turns them into
 * colours where they are drawn. The top byte is ff throughout, so each is opaque, and a
 * translucent shade is made at its use, as MuteButton does for its glow.
 */
#pragma once

#include <cstdint>

namespace ks
{
// The application's named colours (ARGB), shared by the look and every widget.
namespace Palette
{
inline constexpr std::uint32_t ink = 0xff2b2621;
inline constexpr std::uint32_t inkDeep = 0xff26231f;
inline constexpr std::uint32_t sand = 0xffd6cbb0;
inline constexpr std::uint32_t stone = 0xffb9ad92;
inline constexpr std::uint32_t dust = 0xffa59c8c;
inline constexpr std::uint32_t red = 0xffc0412a;
inline constexpr std::uint32_t orange = 0xffb5652a;
inline constexpr std::uint32_t paper = 0xfff3ecdb;
inline constexpr std::uint32_t muted = 0xff6b6156;
// Meter's lowest zone, up to -18 dB, and the accent of the export button.
inline constexpr std::uint32_t teal = 0xff2f6e6a;
inline constexpr std::uint32_t slate = 0xff5a5148;
inline constexpr std::uint32_t faint = 0xff8b8172;
inline constexpr std::uint32_t chip = 0xff3a352f;
inline constexpr std::uint32_t khaki = 0xff9a8f76;
inline constexpr std::uint32_t white = 0xffffffff;
inline constexpr std::uint32_t black = 0xff000000;
inline constexpr std::uint32_t olive = 0xff8a7a3a;
inline constexpr std::uint32_t cream = 0xffe8dfc8;

// Colours outside the palette that several places share.
inline constexpr std::uint32_t windowBackground = 0xff2b2824;
inline constexpr std::uint32_t lightOutline = 0xffc9bd9f;
inline constexpr std::uint32_t editorBackground = 0xfffffaf0;
inline constexpr std::uint32_t popupFrame = 0xff3f3933;
// Meter's middle zone, from -18 to about -7 dB.
inline constexpr std::uint32_t amber = 0xffc9a43a;
} // namespace Palette
} // namespace ks

#pragma once
// Colours as the original platform writes them: 0x00BBGGRR.

#include <cstdint>

using TColor = std::int32_t;

inline constexpr TColor clGreen = 0x008000;  // RGB(0, 128, 0)
inline constexpr TColor clRed = 0x0000FF;    // RGB(255, 0, 0)
inline constexpr TColor clOlive = 0x008080;  // RGB(128, 128, 0)
inline constexpr TColor clGray = 0x808080;   // RGB(128, 128, 128)
// Not one of the original's: the link indicator's "the instrument does not answer".
inline constexpr TColor clAmber = 0x0070C0;  // RGB(192, 112, 0)

#pragma once

#include <optional>

namespace quenta
{
// Heights and widths the window opens at, grows to and may be resized to.
// Every rule takes the primary display's usable height (nothing when no
// display is known) so it can be checked for any screen.
namespace windowSize
{
inline constexpr int defaultWidth = 960;
inline constexpr int minWidth = 860;
inline constexpr int maxWidth = 1600;
inline constexpr int minHeight = 460;
inline constexpr int proHeight = 848;
inline constexpr int proWithPluginsHeight = 968;
inline constexpr int easyHeight = 560;

// The primary display's user-area height, read from the framework.
std::optional<int> primaryDisplayUserHeight();

// The tallest the window asks to be: the display's usable height less room
// for the host's own bars, 750 when no display is known, never below 460.
int tallestHeight (std::optional<int> displayUserHeight);

// The height a view asks for, limited to what the display can show.
int viewTargetHeight (bool proView, bool pluginsExpanded, std::optional<int> displayUserHeight);

// The height a new window opens at: the view's target, or the height the
// user last chose when one is remembered (above 200), limited to the display.
int openingHeight (int targetHeight, int savedEditorHeight, std::optional<int> displayUserHeight);

// The upper resize limit; at least 560 so the Easy view fits on any display.
int maxResizeHeight (std::optional<int> displayUserHeight);

// A window without a width yet gets the default; a narrower one the minimum.
int widthFor (int currentWidth);
} // namespace windowSize
} // namespace quenta

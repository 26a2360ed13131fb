#include "editor/UiFont.h"

namespace quenta
{
juce::Font uiFont (float height, bool bold)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, style));
#else
    return juce::Font (height, style);
#endif
}

void pinDefaultTypeface()
{
#if JUCE_LINUX || JUCE_BSD
    static const juce::String pinnedFamily { "DejaVu Sans" };
    // The framework resolves the default sans-serif through the default
    // look-and-feel, not a component's own, so the pin goes there.
    if (juce::Font::findAllTypefaceNames().contains (pinnedFamily))
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (pinnedFamily);
#endif
}
} // namespace quenta

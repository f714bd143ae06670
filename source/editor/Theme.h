#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvalis
{
namespace Colours
{
    inline const juce::Colour background{0xFF2A2A2A};
    inline const juce::Colour white{0xFFDCDCDC};
    inline const juce::Colour grey{0xFF808080};
    inline const juce::Colour dark{0xFF404040};
    inline const juce::Colour black{0xFF000000};
    inline const juce::Colour red{0xFFE65758};
    inline const juce::Colour darkRed{0x20E65758};
    inline const juce::Colour orange{0xFFF4824B};
    inline const juce::Colour darkOrange{0x20F4824B};
    inline const juce::Colour yellow{0xFFD9E360};
    inline const juce::Colour darkYellow{0x20D9E360};
    inline const juce::Colour green{0xFF7FEE48};
    inline const juce::Colour darkGreen{0x207FEE48};
    inline const juce::Colour blue{0xFF52B4EB};
    inline const juce::Colour darkBlue{0x2052B4EB};
} // namespace Colours

namespace Fonts
{
    // One of the theme's fonts, all on the typeface embedded in the library.
    // The fonts are built on first use rather than while the library loads:
    // making the typeface starts FreeType and the framework's font list, which
    // are not ready before the framework is. A ThemeFont converts to the
    // juce::Font it stands for, so it is passed wherever a font is expected.
    class ThemeFont
    {
    public:
        constexpr explicit ThemeFont (int slotIndex) noexcept
            : slot (slotIndex)
        {
        }

        const juce::Font& get() const;

        operator const juce::Font&() const { return get(); }
        const juce::Font* operator->() const { return &get(); }

    private:
        int slot;
    };

    inline constexpr ThemeFont RIVareze{0}; // default height 14, base of the others
    inline constexpr ThemeFont label{1};    // 10 pt
    inline constexpr ThemeFont bigger{2};   // 12 pt
    inline constexpr ThemeFont title{3};    // 13 pt
    inline constexpr ThemeFont toggle{4};   // 13 pt
    inline constexpr ThemeFont group{5};    // 16 pt
} // namespace Fonts
} // namespace korvalis

/*
 * Builds the theme's fonts from the embedded typeface and looks them up by slot number.
 */
#include "editor/Theme.h"

#include "RivulenFontData.h"

namespace korvalis::Fonts
{
namespace
{
    // Members are initialised in the order declared, and the sized fonts derive from RIVareze, so
    // it must stay first.
    struct FontSet
    {
        const juce::Font RIVareze{juce::Typeface::createSystemTypefaceFor (
            RivulenFontData::CabinRegular_otf, (size_t) RivulenFontData::CabinRegular_otfSize)};
        const juce::Font label = RIVareze.withPointHeight (10.0f);
        const juce::Font bigger = RIVareze.withPointHeight (12.0f);
        const juce::Font title = RIVareze.withPointHeight (13.0f);
        const juce::Font toggle = RIVareze.withPointHeight (13.0f);
        const juce::Font group = RIVareze.withPointHeight (16.0f);
    };
} // namespace

const juce::Font& ThemeFont::get() const
{
    static const FontSet fonts;
    // The order must match the slot numbers in Theme.h; the slot is not range-checked.
    const juce::Font* const all[] = {&fonts.RIVareze, &fonts.label,  &fonts.bigger,
                                     &fonts.title,    &fonts.toggle, &fonts.group};
    return *all[slot];
}
} // namespace korvalis::Fonts

// Anchors the hosting library; its code is JUCE's modules.

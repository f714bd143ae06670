// Another maker's plug-in, as a musician's machine has many: a plain stereo
// gain with one parameter. The tests install it beside ours to check that
// hosting picks the plug-in it is given and no other.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class PlainGain final : public juce::AudioProcessor
{
public:
    PlainGain()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // addParameter takes ownership, so the raw pointer is valid as long as the processor lives
        // and must not be deleted here.
        addParameter (gain = new juce::AudioParameterFloat ({"Level", 1}, "Level", 0.0f, 1.0f, 0.5f));
    }

    const juce::String getName() const override { return "Plain Gain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    // Level is read once per block, so a change during a block is heard from the next one, as a
    // step without a ramp.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (gain->get()); }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        // Both sides must be stereo; mono in with stereo out is refused.
        return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // No state is saved or restored: a new instance comes up at 0.5 whatever Level was set to
    // before.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioParameterFloat* gain = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PlainGain();
}

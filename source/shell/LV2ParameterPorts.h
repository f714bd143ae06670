#pragma once

// The plug-in's parameters as LV2 input control ports, for the LV2 client
// (cmake/RivulenLV2Client.cmake includes this in its copy of JUCE's client,
// after the LV2 headers). Hosts such as Ardour, Qtractor and lv2file show,
// automate and save control ports only; JUCE's client offers the parameters
// as patch properties, which those hosts show at 0 and never save.
//
// A port's value belongs to the host. The plug-in takes it only when the host
// changes it, so a port resting at its default never undoes a state the host
// restored. What changes inside the plug-in (a knob, a preset, a restored
// state) reaches the host through the UI's port writes, which is all LV2
// offers a plug-in for that.

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

namespace korvalis::lv2
{
// The LV2 unit that a parameter's value text ends in, with the unit's own
// description: the LV2 units ontology is not installed with every host.
struct PortUnit
{
    const char* textSuffix;
    const char* name;
    const char* label;
    const char* render;
    const char* symbol;
};

inline const PortUnit* findPortUnit (const juce::AudioProcessorParameter& parameter)
{
    static const PortUnit units[] = {
        {" ms", "ms", "milliseconds", "%f ms", "ms"},  {" s", "s", "seconds", "%f s", "s"},
        {" %", "pc", "percent", "%f%%", "%"},          {" Hz", "hz", "hertz", "%f Hz", "Hz"},
        {" kHz", "khz", "kilohertz", "%f kHz", "kHz"}, {" dB", "db", "decibels", "%f dB", "dB"},
    };

    const auto text = parameter.getText (parameter.getDefaultValue(), 1024);

    for (const auto& unit : units)
        if (text.endsWith (unit.textSuffix) && !text.endsWith (juce::String ("k") + unit.textSuffix))
            return &unit;

    return nullptr;
}

inline float toPortValue (const juce::AudioProcessorParameter& parameter, float normalised)
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        return ranged->convertFrom0to1 (normalised);

    return normalised;
}

inline float toNormalised (const juce::AudioProcessorParameter& parameter, float portValue)
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        return ranged->convertTo0to1 (portValue);

    return juce::jlimit (0.0f, 1.0f, portValue);
}

// A port value as the plug-in's description writes it. The default is read
// back from this text, so the plug-in knows the value a host starts a port at.
inline juce::String portValueText (float value)
{
    return juce::String ((double) value);
}

inline float portDefault (const juce::AudioProcessorParameter& parameter)
{
    return portValueText (toPortValue (parameter, parameter.getDefaultValue())).getFloatValue();
}

inline juce::String portSymbol (const juce::AudioProcessorParameter& parameter)
{
    juce::String symbol;

    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
    const auto id = withId != nullptr ? withId->getParameterID() : parameter.getName (1024);

    for (auto c : id.toLowerCase())
        symbol += juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? c : (juce::juce_wchar) '_';

    return symbol.isEmpty() || juce::CharacterFunctions::isDigit (symbol[0]) ? "_" + symbol : symbol;
}

class ParameterPorts
{
public:
    // The ports follow the client's own, from firstIndex on, in the
    // parameters' host order.
    ParameterPorts (juce::AudioProcessor& processor, uint32_t firstIndexIn)
        : parameters (processor.getParameters())
        , firstIndex (firstIndexIn)
        , buffers ((size_t) parameters.size(), nullptr)
        , lastPortValues ((size_t) parameters.size())
        , hostValues ((size_t) parameters.size())
    {
        for (size_t i = 0; i < size(); ++i)
        {
            lastPortValues[i] = portDefault (parameter (i));
            hostValues[i] = toNormalised (parameter (i), lastPortValues[i]);
        }
    }

    size_t size() const noexcept { return (size_t) parameters.size(); }
    juce::AudioProcessorParameter& parameter (size_t i) const noexcept { return *parameters.getUnchecked ((int) i); }
    uint32_t portIndex (size_t i) const noexcept { return firstIndex + (uint32_t) i; }

    // Takes the buffer if the port is one of these.
    bool connect (uint32_t port, void* data) noexcept
    {
        if (port < firstIndex || port - firstIndex >= size())
            return false;

        buffers[port - firstIndex] = static_cast<const float*> (data);
        return true;
    }

    // Audio thread, before each block: the values the host changed since the
    // last block. A value that is not a number changes nothing.
    void takeHostValues() noexcept
    {
        for (size_t i = 0; i < size(); ++i)
        {
            if (buffers[i] == nullptr)
                continue;

            const auto value = *buffers[i];

            if (value == lastPortValues[i] || !std::isfinite (value))
                continue;

            lastPortValues[i] = value;
            auto& target = parameter (i);
            const auto current = target.getValue();

            // A value the plug-in wrote itself comes back as it was written:
            // converting it back could move the parameter by a rounding step.
            if (toPortValue (target, current) == value)
            {
                hostValues[i].store (current);
                continue;
            }

            const auto normalised = toNormalised (target, value);
            takingHostValue.store ((int) i);
            target.setValueNotifyingHost (normalised);
            hostValues[i].store (normalised);
            takingHostValue.store (-1);
        }
    }

    // What the host holds for the parameter, as a normalised value: what it
    // last gave through the port, or was given by the UI.
    bool hostHolds (size_t i, float normalised) const noexcept
    {
        return takingHostValue.load() == (int) i || hostValues[i].load() == normalised;
    }

    void hostWasGiven (size_t i, float normalised) noexcept { hostValues[i].store (normalised); }

    // The index among the ports of the parameter with this processor index.
    int find (int parameterIndex) const noexcept
    {
        for (size_t i = 0; i < size(); ++i)
            if (parameter (i).getParameterIndex() == parameterIndex)
                return (int) i;

        return -1;
    }

    // The ports in the plug-in's description, written where the client's
    // last port is still open: each port opens with the close of the one
    // before, and the client closes the last one.
    static juce::String describe (juce::AudioProcessor& processor, uint32_t firstIndex)
    {
        juce::String text;
        auto index = firstIndex;

        for (auto* parameter : processor.getParameters())
        {
            text << "\t] , [\n"
                    "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                    "\t\tlv2:index "
                 << (int) index++
                 << " ;\n"
                    "\t\tlv2:symbol \""
                 << portSymbol (*parameter)
                 << "\" ;\n"
                    "\t\tlv2:name \""
                 << parameter->getName (1024)
                 << "\" ;\n"
                    "\t\tlv2:default "
                 << portValueText (portDefault (*parameter))
                 << " ;\n"
                    "\t\tlv2:minimum "
                 << portValueText (toPortValue (*parameter, 0.0f))
                 << " ;\n"
                    "\t\tlv2:maximum "
                 << portValueText (toPortValue (*parameter, 1.0f)) << " ;\n";

            if (const auto* unit = findPortUnit (*parameter))
                text << "\t\tunits:unit units:" << unit->name << " ;\n";
        }

        return text;
    }

    static juce::String describeUnits (juce::AudioProcessor& processor)
    {
        juce::String text;
        juce::StringArray described;

        for (auto* parameter : processor.getParameters())
        {
            const auto* unit = findPortUnit (*parameter);

            if (unit == nullptr || described.contains (unit->name))
                continue;

            described.add (unit->name);
            text << "units:" << unit->name
                 << "\n"
                    "\ta units:Unit ;\n"
                    "\trdfs:label \""
                 << unit->label
                 << "\" ;\n"
                    "\tunits:render \""
                 << unit->render
                 << "\" ;\n"
                    "\tunits:symbol \""
                 << unit->symbol << "\" .\n\n";
        }

        return text;
    }

    // The host's touch feature, handed from the UI's instantiation to its
    // port writer.
    const LV2UI_Touch* uiTouch = nullptr;

private:
    const juce::Array<juce::AudioProcessorParameter*> parameters;
    const uint32_t firstIndex;
    std::vector<const float*> buffers;
    std::vector<float> lastPortValues;
    std::vector<std::atomic<float>> hostValues;
    // The parameter whose host value is being applied, which the UI must not
    // write back (a host may run the plug-in on the UI's own thread).
    std::atomic<int> takingHostValue{-1};
};

// In the UI: writes the plug-in's own changes of its parameters to the
// host's ports, inside the host's touch gestures where it offers them, so the
// host's controls, automation and saved session follow what plays. Values the
// host gave are not written back. A change made on the message thread (a
// drag, a preset, a restored state) is written at once; the timer catches the
// rest, and the values that differ when the UI opens.
class ParameterPortWriter
    : private juce::AudioProcessorListener
    , private juce::Timer
{
public:
    ParameterPortWriter (juce::AudioProcessor& processorIn, ParameterPorts& portsIn, LV2UI_Write_Function writeIn,
                         LV2UI_Controller controllerIn)
        : processor (processorIn)
        , ports (portsIn)
        , write (writeIn)
        , controller (controllerIn)
        , touch (std::exchange (portsIn.uiTouch, nullptr))
    {
        processor.addListener (this);
        writeChangedValues();
        startTimerHz (30);
    }

    ~ParameterPortWriter() override { processor.removeListener (this); }

private:
    void writeIfChanged (size_t i)
    {
        const auto& parameter = ports.parameter (i);
        const auto normalised = parameter.getValue();

        if (write == nullptr || ports.hostHolds (i, normalised))
            return;

        ports.hostWasGiven (i, normalised);
        const auto value = toPortValue (parameter, normalised);
        write (controller, ports.portIndex (i), sizeof (float), 0, &value);
    }

    void writeChangedValues()
    {
        for (size_t i = 0; i < ports.size(); ++i)
            writeIfChanged (i);
    }

    void setTouched (int parameterIndex, bool grabbed)
    {
        const auto i = ports.find (parameterIndex);

        if (i < 0)
            return;

        if (!grabbed)
            writeIfChanged ((size_t) i);

        if (touch != nullptr && touch->touch != nullptr)
            touch->touch (touch->handle, ports.portIndex ((size_t) i), grabbed);
    }

    void timerCallback() override { writeChangedValues(); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override
    {
        if (!juce::MessageManager::existsAndIsCurrentThread())
            return;

        if (const auto i = ports.find (parameterIndex); i >= 0)
            writeIfChanged ((size_t) i);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override
    {
        setTouched (parameterIndex, true);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override
    {
        setTouched (parameterIndex, false);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    ParameterPorts& ports;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Touch* const touch;
};
} // namespace korvalis::lv2

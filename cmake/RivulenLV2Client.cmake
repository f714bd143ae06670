# The bundle's LV2 client is JUCE's, with two changes made to a copy of it at
# configure time:
# - the plug-in's class in dsp.ttl (which the client itself writes, run by
#   juce_lv2_helper after the build) is the one given here as well as
#   lv2:Plugin, so hosts file it under delays;
# - hosts that do not announce bounded block lengths, such as lv2file, may
#   instantiate it: the client still needs the maxBlockLength option, and
#   bufs:boundedBlockLength becomes an optional feature.
# If the installed JUCE's client differs from the one these changes were
# written for, configuring stops instead of building a stock client.
function(rivulen_use_patched_lv2_client shared_code_target plugin_class)
    if(NOT TARGET ${shared_code_target}_LV2)
        return()
    endif()

    get_target_property(modules_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client_dir "${modules_dir}/juce_audio_plugin_client")
    set(stock_unit "${client_dir}/juce_audio_plugin_client_LV2.cpp")
    set(stock_client "${client_dir}/LV2/juce_LV2_Client.cpp")

    rivulen_read_juce_source("${stock_client}" client)

    set(stock_class [=[
             #if JucePlugin_IsSynth
              "lv2:InstrumentPlugin"
             #else
              "lv2:Plugin"
             #endif
]=])
    set(patched_class "
             #if JucePlugin_IsSynth
              \"lv2:InstrumentPlugin\"
             #else
              \"lv2:Plugin , lv2:${plugin_class}\"
             #endif
")

    set(stock_features [=[
              "\tlv2:optionalFeature\n"
              "\t\tlv2:hardRTCapable ;\n"
              "\tlv2:extensionData\n"
              "\t\tstate:interface ;\n"
              "\tlv2:requiredFeature\n"
              "\t\turid:map ,\n"
              "\t\topts:options ,\n"
              "\t\tbufs:boundedBlockLength ;\n";
]=])
    set(patched_features [=[
              "\tlv2:optionalFeature\n"
              "\t\tlv2:hardRTCapable ,\n"
              "\t\tbufs:boundedBlockLength ;\n"
              "\tlv2:extensionData\n"
              "\t\tstate:interface ;\n"
              "\tlv2:requiredFeature\n"
              "\t\turid:map ,\n"
              "\t\topts:options ;\n";
]=])

    set(stock_instantiate [=[
            const auto boundedBlockLength = hasFeature (features, LV2_BUF_SIZE__boundedBlockLength);

            if (! boundedBlockLength)
            {
                // The host doesn't provide the 'bounded block length' feature
                jassertfalse;
                return nullptr;
            }
]=])
    set(patched_instantiate [=[
            // A host that does not promise bounded blocks still names its
            // largest block (the maxBlockLength option below), which the
            // plug-in is prepared for.
            ignoreUnused (hasFeature);
]=])

    foreach(change class features instantiate)
        rivulen_replace_once(client "${stock_${change}}" "${patched_${change}}"
            "${stock_client} is not the JUCE 7.0.5 LV2 client that "
            "cmake/RivulenLV2Client.cmake patches (the ${change} part differs): update that file")
    endforeach()

    # What hosts send, read without trusting it (the checks are in
    # source/shell/LV2HostInput.h):
    # - the block-length options in any integer width (Audacity 3.2 sends
    #   8-byte atom:Int), with a safe length when no usable maximum is given;
    #   a run longer than the prepared length is processed in pieces of it,
    #   without allocating;
    # - every event of the input sequence, and every property of an object
    #   event, checked against the sequence it sits in, and the sequences
    #   against the buffer size the host declares (bufsz:sequenceSize).
    set(host_input_include_stock [=[
#include <juce_audio_processors/format_types/juce_LV2Common.h>
]=])
    set(host_input_include_patched [=[
#include <juce_audio_processors/format_types/juce_LV2Common.h>
#include "shell/LV2HostInput.h"
]=])

    set(host_input_events_stock [=[
    template <typename Callback>
    void forEachInputEvent (Callback&& callback)
    {
        if (inputData != nullptr && inputData->atom.type == mLV2_ATOM__Sequence)
            for (const auto* event : lv2_shared::SequenceIterator { lv2_shared::SequenceWithSize { inputData } })
                callback (event);
    }

    void prepareToWrite()
    {
        // Note: Carla seems to have a bug (verified with the eg-fifths plugin) where
        // the output buffer size is incorrect on alternate calls.
        forge.setBuffer (reinterpret_cast<char*> (outputData), outputData->atom.size);
    }
]=])
    set(host_input_events_patched [=[
    template <typename Callback>
    void forEachInputEvent (Callback&& callback)
    {
        if (inputData == nullptr || inputData->atom.type != mLV2_ATOM__Sequence)
            return;

        auto* f = forge.get();
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        const ::korvalis::LV2EventSequence::Types types { f->Object, f->Blank, f->URID };
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        ::korvalis::LV2EventSequence::forEachEvent (inputData, sequenceBufferSize, types, [&] (const void* event)
        {
            callback (static_cast<const LV2_Atom_Event*> (event));
        });
    }

    // The size of the host's sequence buffers, when it declares one.
    void limitSequences (size_t bufferSize) noexcept { sequenceBufferSize = bufferSize; }

    void prepareToWrite()
    {
        // Note: Carla seems to have a bug (verified with the eg-fifths plugin) where
        // the output buffer size is incorrect on alternate calls.
        if (outputData == nullptr)
        {
            forge.setBuffer (nullptr, 0);
            return;
        }

        auto capacity = (size_t) outputData->atom.size;

        if (sequenceBufferSize != 0)
            capacity = jmin (capacity, sequenceBufferSize);

        forge.setBuffer (reinterpret_cast<char*> (outputData), capacity);
    }

private:
    size_t sequenceBufferSize = 0;

public:
]=])

    set(host_input_activate_stock [=[
    void activate() {}
]=])
    set(host_input_activate_patched [=[
    void activate() {}

    void limitSequences (size_t bufferSize) noexcept { ports.limitSequences (bufferSize); }
]=])

    set(host_input_run_start_stock [=[
        // If this is hit, the host is trying to process more samples than it told us to prepare
        jassert (static_cast<int> (numSteps) <= processor->getBlockSize());

        midi.clear();
        playHead.invalidate();
        audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);
]=])
    set(host_input_run_start_patched [=[
        midi.clear();
        playHead.invalidate();
]=])

    set(host_input_run_audio_stock [=[
        processor->setNonRealtime (ports.isFreeWheeling());

        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
            audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());

        jassert (countNaNs (audio) == 0);

        {
            const ScopedLock lock { processor->getCallbackLock() };

            if (processor->isSuspended())
            {
                for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
                {
                    const auto ptr = ports.getBufferForAudioOutput (i);
                    std::fill (ptr, ptr + numSteps, 0.0f);
                }
            }
            else
            {
                const auto isEnabled = ports.isEnabled();

                if (auto* param = processor->getBypassParameter())
                {
                    param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
                    processor->processBlock (audio, midi);
                }
                else if (isEnabled)
                {
                    processor->processBlock (audio, midi);
                }
                else
                {
                    processor->processBlockBypassed (audio, midi);
                }
            }
        }

        for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
        {
            const auto src = audio.getReadPointer (i);
            const auto dst = ports.getBufferForAudioOutput (i);

            if (dst != nullptr)
                std::copy (src, src + numSteps, dst);
        }
]=])
    set(host_input_run_audio_patched [=[
        processor->setNonRealtime (ports.isFreeWheeling());

        // A run longer than the prepared block length is processed as the
        // host would have cut it, in pieces of that length (at least one
        // piece, so that an empty run still reaches the processor). The
        // buffer keeps its prepared memory.
        const auto pieceLength = (uint32_t) jmax (1, processor->getBlockSize());
        uint32_t done = 0;

        do
        {
            const auto n = jmin (numSteps - done, pieceLength);
            audio.setSize (audio.getNumChannels(), (int) n, false, false, true);

            for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
            {
                if (const auto* src = ports.getBufferForAudioInput (i))
                    audio.copyFrom (i, 0, src + done, (int) n);
                else
                    audio.clear (i, 0, (int) n);
            }

            {
                const ScopedLock lock { processor->getCallbackLock() };

                if (processor->isSuspended())
                {
                    audio.clear();
                }
                else
                {
                    const auto isEnabled = ports.isEnabled();

                    if (auto* param = processor->getBypassParameter())
                    {
                        param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
                        processor->processBlock (audio, midi);
                    }
                    else if (isEnabled)
                    {
                        processor->processBlock (audio, midi);
                    }
                    else
                    {
                        processor->processBlockBypassed (audio, midi);
                    }
                }
            }

            for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
            {
                const auto src = audio.getReadPointer (i);
                const auto dst = ports.getBufferForAudioOutput (i);

                if (dst != nullptr)
                    std::copy (src, src + n, dst + done);
            }

            done += n;
        }
        while (done < numSteps);
]=])

    set(host_input_instantiate_stock [=[
            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid));

            if (! blockSize.hasValue())
            {
                // The host doesn't specify a maximum block size
                jassertfalse;
                return nullptr;
            }

            return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };
]=])
    set(host_input_instantiate_patched [=[
            const auto urid = [&] (const char* uri) { return mapFeature->map (mapFeature->handle, uri); };
            const auto numberType = [&] (LV2_URID type)
            {
                using T = ::korvalis::LV2NumberType;
                return type == urid (LV2_ATOM__Int)      ? T::intType
                     : type == urid (LV2_ATOM__Long)     ? T::longType
                     : type == urid (LV2_ATOM__Float)    ? T::floatType
                     : type == urid (LV2_ATOM__Double)   ? T::doubleType
                                                         : T::other;
            };
            const auto readOption = [&] (const char* key) -> std::optional<int64_t>
            {
                const auto keyUrid = urid (key);

                for (auto* option = options; option->key != 0 && option->value != nullptr; ++option)
                    if (option->key == keyUrid && option->context == LV2_OPTIONS_INSTANCE)
                        return ::korvalis::readLV2Integer (numberType (option->type), option->size, option->value);

                return {};
            };

            const auto pieceLength = ::korvalis::lv2PieceLength (readOption (LV2_BUF_SIZE__maxBlockLength));
            const auto sequenceSize = readOption (LV2_BUF_SIZE__sequenceSize);

            auto* instance = new LV2PluginInstance { sampleRate, pieceLength, pathToBundle, *mapFeature };

            if (sequenceSize.has_value() && *sequenceSize > 0)
                instance->limitSequences ((size_t) jmin (*sequenceSize, (int64_t) std::numeric_limits<uint32_t>::max()));

            return instance;
]=])

    foreach(change include events activate run_start run_audio instantiate)
        rivulen_replace_once(client "${host_input_${change}_stock}" "${host_input_${change}_patched}"
            "${stock_client} is not the JUCE 7.0.5 LV2 client that "
            "cmake/RivulenLV2Client.cmake checks host input in (the ${change} part differs): update that file")
    endforeach()

    # The editor's window follows every zoom step in the hosts that embed it
    # (jalv.gtk3 and jalv.qt5 through suil's wrappers): the window takes its
    # new size before the host is asked for it, since the wrappers lay out
    # against the window's current size and would otherwise never let it
    # shrink; and the manifest says beside the UI's class that the user does
    # not resize it, as lilv-based hosts decide the window's resizability
    # from what they have loaded before the UI's own description.
    set(zoom_resize_stock [=[
        const auto bounds = getSizeToContainChild();

        if (resizeFeature == nullptr)
            return;

        if (auto* fn = resizeFeature->ui_resize)
            fn (resizeFeature->handle, bounds.getWidth(), bounds.getHeight());

        setSize (bounds.getWidth(), bounds.getHeight());
        repaint();
]=])
    set(zoom_resize_patched [=[
        const auto bounds = getSizeToContainChild();

        setSize (bounds.getWidth(), bounds.getHeight());
        repaint();

       #if JUCE_LINUX || JUCE_BSD
        // The embedding wrappers size the window from its hints when it has
        // them: this size, exactly.
        if (auto* display = XWindowSystem::getInstance()->getDisplay())
        {
            const auto window = (::Window) getWindowHandle();
            auto* x11 = X11Symbols::getInstance();

            if (auto* hints = x11->xAllocSizeHints())
            {
                hints->flags = USPosition | USSize | PMinSize | PMaxSize | PBaseSize;
                hints->width = hints->min_width = hints->max_width = hints->base_width = bounds.getWidth();
                hints->height = hints->min_height = hints->max_height = hints->base_height = bounds.getHeight();
                x11->xSetWMNormalHints (display, window, hints);
                x11->xFree (hints);
            }

            x11->xFlush (display);
        }
       #endif

        if (resizeFeature == nullptr)
            return;

        if (auto* fn = resizeFeature->ui_resize)
            fn (resizeFeature->handle, bounds.getWidth(), bounds.getHeight());
]=])

    set(zoom_manifest_stock [=[
                  "\ta ui:" JUCE_LV2_UI_KIND " ;\n"
]=])
    set(zoom_manifest_patched [=[
                  "\ta ui:" JUCE_LV2_UI_KIND " ;\n"
                  "\tlv2:optionalFeature ui:noUserResize ;\n"
]=])

    foreach(change resize manifest)
        rivulen_replace_once(client "${zoom_${change}_stock}" "${zoom_${change}_patched}"
            "${stock_client} is not the JUCE 7.0.5 LV2 client that "
            "cmake/RivulenLV2Client.cmake makes follow the zoom (the ${change} part differs): update that file")
    endforeach()

    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/patched_lv2_client")
    set(patched_client "${out_dir}/juce_LV2_Client.cpp")
    set(patched_unit "${out_dir}/juce_audio_plugin_client_LV2.cpp")
    set(unit "// Generated by cmake/RivulenLV2Client.cmake\n#include \"juce_LV2_Client.cpp\"\n")

    rivulen_write_if_changed("${patched_client}" "${client}")
    rivulen_write_if_changed("${patched_unit}" "${unit}")

    set_source_files_properties("${patched_unit}" PROPERTIES INCLUDE_DIRECTORIES "${client_dir}/LV2")

    rivulen_swap_juce_unit(juce_audio_plugin_client_LV2 "${stock_unit}" "${patched_unit}" "LV2 client")

    # The class reaches dsp.ttl only through the patched client; a stock one
    # would leave a bundle that hosts file under plain plug-ins.
    get_target_property(lv2_dir ${shared_code_target}_LV2 LIBRARY_OUTPUT_DIRECTORY)
    add_custom_command(TARGET ${shared_code_target}_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DTTL=${lv2_dir}/dsp.ttl" "-DCLASS=lv2:${plugin_class}"
            -P "${PROJECT_SOURCE_DIR}/cmake/RivulenCheckLV2Class.cmake"
        VERBATIM)
endfunction()

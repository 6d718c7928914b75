#include "Processor/OrellinProcessor.h"
#include "editor/ScaledEditor.h"

// The mono product builds this file with ORELLIN_MONO=1: LV2 fixes a plug-in's ports from its
// default buses, so mono tracks need a processor that starts mono.
#ifndef ORELLIN_MONO
#define ORELLIN_MONO 0
#endif

namespace
{
// What the host creates: the processor whose window comes zoomable, under the zoom bar.
class OrellinPlugin : public OrellinProcessor
{
public:
    OrellinPlugin() : OrellinProcessor (ORELLIN_MONO ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo())
    {
    }

    juce::AudioProcessorEditor* createEditor() override
    {
        return new tv::ScaledEditor (*this, OrellinProcessor::createEditor());
    }
};
} // namespace

// The framework's wrappers (VST3, LV2, Standalone, and the Audio Unit build on macOS, whose
// factory is exported as TV_OrellinAUFactory) create the processor through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new OrellinPlugin(); }

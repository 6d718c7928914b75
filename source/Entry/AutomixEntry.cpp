#include "companion/AutomixProcessor.h"

// The companion's products build this file; the mono one with ORELLIN_MONO=1, as LV2 fixes a
// plug-in's ports from its default buses.
#ifndef ORELLIN_MONO
#define ORELLIN_MONO 0
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tv::AutomixProcessor (ORELLIN_MONO ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
}

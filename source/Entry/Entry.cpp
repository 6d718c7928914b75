#include "Processor/OrellinProcessor.h"
#include "editor/ScaledEditor.h"

namespace
{
// What the host creates: the processor whose window comes zoomable, under the zoom bar.
class OrellinPlugin : public OrellinProcessor
{
public:
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        OrellinProcessor::processBlock (buffer, midi);
    }
    using OrellinProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override
    {
        return new tv::ScaledEditor (*this, OrellinProcessor::createEditor());
    }
};
} // namespace

// The framework's wrappers (VST3, LV2, Standalone, and the Audio Unit build on macOS, whose
// factory is exported as TV_OrellinAUFactory) create the processor through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new OrellinPlugin(); }

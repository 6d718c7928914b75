/*
 * Puts the viewer into a plug-in window: createEditor() returns a resizable editor whose single
 * child, a ViewerComponent, fills it.
 */
#include "viewer/ViewerProcessor.h"

#include "viewer/ViewerComponent.h"

namespace tv
{
namespace
{
class ViewerEditor : public juce::AudioProcessorEditor
{
public:
    explicit ViewerEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        addAndMakeVisible (viewer);
        setResizable (true, true);
        setResizeLimits (ViewerComponent::kMinWidth, ViewerComponent::kMinHeight, 4096, 4096);
        // The size is set last because it triggers resized(), which lays out the viewer, and by
        // then the limits are in force.
        setSize (ViewerComponent::kWidth, ViewerComponent::kHeight);
    }

    void resized() override { viewer.setBounds (getLocalBounds()); }

private:
    ViewerComponent viewer;
};
} // namespace

ViewerProcessor::ViewerProcessor (const juce::AudioChannelSet& defaultLayout) : VoiceEffect (defaultLayout) {}

juce::AudioProcessorEditor* ViewerProcessor::createEditor() { return new ViewerEditor (*this); }
} // namespace tv

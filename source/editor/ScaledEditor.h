#pragma once

#include "editor/Look.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tv
{
// Shows the tooltips of the window's components. Hosts give a plug-in's window no tooltip window,
// and the framework's own would, on Linux, wait for the keyboard focus, which a window embedded in
// a host rarely has while the user merely points at it.
class Tooltips : public juce::TooltipWindow
{
public:
    explicit Tooltips (juce::Component& window) : juce::TooltipWindow (&window) {}

    juce::String getTipFor (juce::Component& c) override;
};

// The window the host receives: the plug-in's editor drawn at 100, 85 or 75 % under a 26 px bar
// with a zoom button. It follows the wrapped editor whenever that one changes its own size, and
// every new window starts at the zoom last chosen in any instance.
class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kBarHeight = 26;

    // Starts at the zoom stored in the window-size file and stores each zoom click there.
    ScaledEditor (juce::AudioProcessor& processor, juce::AudioProcessorEditor* toWrap);
    // Starts at the given zoom; a zoom click writes sizeFile unless it is File().
    ScaledEditor (juce::AudioProcessor& processor,
                  juce::AudioProcessorEditor* toWrap,
                  float scale,
                  juce::File sizeFile);
    ~ScaledEditor() override;

    // The zoom factor a window-size file's text asks for: 0.85, 0.75 or, for anything else, 1.
    static float scaleFromText (const juce::String& text);
    // The next step of the 100, 85, 75 % cycle.
    static float nextScale (float scale);

    void apply();
    void zoomClicked();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    // Declared first so that it outlives everything that draws with it.
    Look look;
    std::unique_ptr<juce::AudioProcessorEditor> inner;
    juce::TextButton zoomButton;
    float scale = 1.0f;
    bool applying = false;
    juce::File sizeFile;
    // A child of the window itself, so that a tip shows where the pointer is at any zoom.
    Tooltips tooltips { *this };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledEditor)
};

// "window-size.txt" in the folder "Application Support/Tessivane" of the user's application-data
// folder. The environment variable TV_APPDATA_DIR, when set, stands in for that folder (tests and
// tools use it to keep away from the user's own file).
juce::File uiScaleFile();
} // namespace tv

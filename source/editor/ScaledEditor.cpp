/*
 * Wraps a plug-in editor in an outer window that scales it through a transform and takes its own
 * size from the result. A zoom click picks the next step, stores it as a whole percent and calls
 * apply(), which construction and a resize of the wrapped editor also lead to. The inner editor
 * keeps its unscaled size throughout, so apply() can be repeated without the scale building up.
 */
#include "editor/ScaledEditor.h"

#include "editor/Look.h"

#include <cmath>
#include <cstdlib>

namespace tv
{
juce::String Tooltips::getTipFor (juce::Component& c)
{
    // An empty string means no tip, so tips stay away during a press or drag and over components
    // behind a modal dialog.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || c.isCurrentlyBlockedByAnotherModalComponent())
        return {};
    auto* client = dynamic_cast<juce::TooltipClient*> (&c);
    return client != nullptr ? client->getTooltip() : juce::String();
}

juce::File uiScaleFile()
{
    const auto* override = std::getenv ("TV_APPDATA_DIR");
    const auto base = override != nullptr && *override != 0
                          ? juce::File (juce::String::fromUTF8 (override))
                          : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return base.getChildFile ("Application Support").getChildFile ("Tessivane").getChildFile ("window-size.txt");
}

float ScaledEditor::scaleFromText (const juce::String& text)
{
    // getIntValue() reads the leading digits and gives 0 for text without them, so a missing or
    // empty file ends at full size.
    const auto percent = text.trim().getIntValue();
    if (percent == 85)
        return 0.85f;
    if (percent == 75)
        return 0.75f;
    return 1.0f;
}

float ScaledEditor::nextScale (float current)
{
    // The limits lie between the steps, so no float is compared for equality: 0.85 fails the first
    // test, passes the second and gives 0.75.
    if (current > 0.9f)
        return 0.85f;
    if (current > 0.8f)
        return 0.75f;
    return 1.0f;
}

ScaledEditor::ScaledEditor (juce::AudioProcessor& owner, juce::AudioProcessorEditor* toWrap) :
    ScaledEditor (owner, toWrap, scaleFromText (uiScaleFile().loadFileAsString()), uiScaleFile())
{
}

ScaledEditor::ScaledEditor (juce::AudioProcessor& owner,
                            juce::AudioProcessorEditor* toWrap,
                            float initialScale,
                            juce::File file) :
    juce::AudioProcessorEditor (owner),
    inner (toWrap), scale (initialScale), sizeFile (std::move (file))
{
    setLookAndFeel (&look);
    addAndMakeVisible (*inner);

    zoomButton.setColour (juce::TextButton::buttonColourId, kPanel);
    zoomButton.setColour (juce::TextButton::textColourOffId, kCream.withAlpha (juce::uint8 (0xB2)));
    zoomButton.setTooltip ("Window size");
    zoomButton.onClick = [this] { zoomClicked(); };
    addAndMakeVisible (zoomButton);

    apply();
}

ScaledEditor::~ScaledEditor()
{
    // The wrapped editor goes first: while it dies it may still resize itself.
    removeChildComponent (inner.get());
    inner.reset();
    setLookAndFeel (nullptr);
}

void ScaledEditor::apply()
{
    // Moving or transforming the child calls childBoundsChanged(), which would enter apply() again
    // without this flag.
    const juce::ScopedValueSetter<bool> busy (applying, true);
    inner->setTopLeftPosition (0, 0);
    inner->setTransform (juce::AffineTransform::scale (scale).translated (0.0f, float (kBarHeight)));

    const auto text = juce::String (juce::roundToInt (scale * 100.0f)) + "%";
    if (zoomButton.getButtonText() != text)
    {
        zoomButton.setButtonText (text);
        zoomButton.repaint();
    }
    // The inner size is unscaled: 800 x 600 at 0.85 gives a window of 680 x 536, bar included.
    setSize (juce::roundToInt (float (inner->getWidth()) * scale),
             juce::roundToInt (float (inner->getHeight()) * scale) + kBarHeight);
    zoomButton.toFront (false);
}

void ScaledEditor::zoomClicked()
{
    scale = nextScale (scale);
    // A folder or file that cannot be written only costs the next window its zoom.
    if (sizeFile != juce::File() && sizeFile.getParentDirectory().createDirectory().wasOk())
        sizeFile.replaceWithText (juce::String (juce::roundToInt (scale * 100.0f)));
    apply();
}

void ScaledEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    g.setColour (kCream.withAlpha (juce::uint8 (0x0F)));
    g.fillRect (0, kBarHeight - 1, getWidth(), 1);
}

void ScaledEditor::resized() { zoomButton.setBounds (getWidth() - 50, 4, 44, 18); }

void ScaledEditor::childBoundsChanged (juce::Component* child)
{
    if (child == inner.get() && !applying)
        apply();
}
} // namespace tv

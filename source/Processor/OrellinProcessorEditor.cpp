#include "Processor/OrellinProcessor.h"
#include "editor/Editor.h"
#include "eq/EqDrawer.h"

namespace
{
// The automix switch tells whether this instance found its microphone in the companion's table.
juce::String automixStatusText (int status)
{
    switch (status)
    {
        case 1:
        case 2:
            return "Synced";
        case 3:
            return "!No mixer";
        default:
            return "Off";
    }
}

const juce::Colour kBodyColour { 0xFFFF9F43 };
const juce::Colour kBriselColour { 0xFFC77DFF };

// The two stages whose effect the equaliser graph traces get the trace colours on their knobs.
void tint (tv::Editor& editor, const juce::String& id, juce::Colour colour)
{
    for (auto* c : editor.controls)
        if (c->paramId == id && c->slider != nullptr)
        {
            c->slider->setColour (juce::Slider::rotarySliderFillColourId, colour);
            c->label.setColour (juce::Label::textColourId, colour);
        }
}
} // namespace

juce::AudioProcessorEditor* OrellinProcessor::createEditor()
{
    const juce::StringArray spec {
        "!bypass",        "gain",     "hpf",        "body>bodybyp", "bodyv",       "chest>chestbyp", "pres>presbyp",
        "air>airbyp",     "nr>nrbyp", "thr>thrbyp", "~amx",         "[enh>enhbyp", "~enhs",          "~enhad]",
        "harsh>harshbyp", "out",      "~link"
    };

    auto* editor = new tv::Editor (*this,
                                   state,
                                   spec,
                                   "Orellin",
                                   "TV",
                                   [this] { return compReductionDb.load (std::memory_order_relaxed); },
                                   {});
    editor->meterTickStep = 3.0f;
    editor->addMiniToggle ("harsh", "harshhi", "HIGH");
    editor->addMiniToggle ("nr", "nrmode", "VOICE");
    editor->knobThresholds.push_back (
        { "harsh", [this] { return harshnessDb.load (std::memory_order_relaxed) / 42.0f; } });
    tv::Editor::ButtonStatus automix;
    automix.id = "amx";
    automix.status = [this] { return automixStatusText (automixStatus.load (std::memory_order_relaxed)); };
    editor->buttonStatuses.push_back (automix);
    tint (*editor, "body", kBodyColour);
    tint (*editor, "enh", kBriselColour);

    auto* drawer = new tv::EqDrawer (
        *this,
        editor,
        state,
        scope,
        [this] { return sampleRate; },
        eqOpen,
        &soloBand,
        &dynEq);
    const auto value = [this] (const char* id) { return state.getRawParameterValue (id)->load(); };
    drawer->graph.overlays.push_back ({ 0,
                                        kBodyColour,
                                        [value] { return value ("body") > 0.05f && value ("bodybyp") < 0.5f; },
                                        [] { return "BODY"; } });
    drawer->graph.overlays.push_back ({ 1,
                                        kBriselColour,
                                        [value] { return value ("enh") > 0.5f && value ("enhbyp") < 0.5f; },
                                        [] { return "BRISEL"; } });
    // The overlay traces start settled too.
    for (int i = 0; i < tv::EqDrawer::kStartupComputes; ++i)
        drawer->graph.compute();
    return drawer;
}

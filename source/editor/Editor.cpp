#include "editor/Editor.h"

#include "editor/FineDrag.h"

#include <OrellinResources.h>

#include <algorithm>
#include <cstdlib>

namespace tv
{
namespace
{
// A choice's raw value is its index; a switch reads it against 0.5.
float rawValue (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); }

// What a click on a two-state control sends: the other state.
float flipped (const juce::RangedAudioParameter& p) { return rawValue (p) > 0.5f ? 0.0f : 1.0f; }

juce::Font captionFont() { return juce::Font (13.0f); }
} // namespace

struct Editor::Grid
{
    int columns = 1;
    int col = 0;
    int y = 0;
    int rowStep = kRowStep;
    bool inGroup = false;

    void advance()
    {
        if (++col < columns)
            return;
        y += rowStep;
        rowStep = kRowStep;
        col = 0;
    }
};

Editor::Editor (juce::AudioProcessor& processorToEdit,
                juce::AudioProcessorValueTreeState& parameters,
                juce::StringArray spec,
                juce::String titleText,
                juce::String brandText,
                std::function<float()> meterValueSource,
                std::function<juce::String()> meterTextSource) :
    juce::AudioProcessorEditor (processorToEdit),
    title (std::move (titleText)), brand (std::move (brandText)), meterValue (std::move (meterValueSource)),
    meterText (std::move (meterTextSource)), state (parameters)
{
    setLookAndFeel (&look);
    logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    int cells = 0;
    for (const auto& entry : spec)
        if (!entry.startsWith ("#") && !entry.startsWith ("!"))
            ++cells;
    columns = juce::jlimit (1, 8, cells);

    Grid grid;
    grid.columns = columns;
    for (const auto& entry : spec)
    {
        if (entry.startsWith ("#"))
        {
            if (grid.col > 0)
                grid.y += grid.rowStep;
            grid.rowStep = kRowStep;
            grid.col = 0;
            if (!sections.empty() || grid.y != 0)
                grid.y += 10;
            sections.push_back ({ entry.substring (1), grid.y });
            grid.y += 30;
        }
        else if (entry.startsWith ("!"))
            addGlobalBypass (entry.substring (1));
        else if (entry == "_")
            grid.advance();
        else if (entry.startsWith ("*"))
            addResetButton (entry, grid);
        else
            addParameterControl (entry, grid);
    }

    if (std::getenv ("TV_NEON") != nullptr)
        setNeonBackdrop (false);

    const int contentBottom = grid.y + (grid.col > 0 ? grid.rowStep : 0);
    const int height = std::max (220, contentBottom + (groups.empty() ? 0 : 7) + 56);
    setBounds (getX(), getY(), columns * kCellWidth + 260, height);

    startTimer (kTimerMs);
}

Editor::~Editor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void Editor::addParameterControl (juce::String entry, Grid& grid)
{
    const bool opensGroup = entry.startsWith ("[");
    if (opensGroup)
        entry = entry.substring (1);
    const bool closesGroup = entry.endsWith ("]");
    if (closesGroup)
        entry = entry.dropLastCharacters (1);

    juce::juce_wchar prefix = 0;
    if (entry.isNotEmpty() && juce::String ("=~|?").containsChar (entry[0]))
    {
        prefix = entry[0];
        entry = entry.substring (1);
    }
    const auto id = entry.upToFirstOccurrenceOf (">", false, false);
    const auto bypassId = entry.fromFirstOccurrenceOf (">", false, false);

    const int index = controls.size();
    if (opensGroup)
    {
        groups.emplace_back (index, index);
        grid.inGroup = true;
    }

    auto& c = *controls.add (new Control());
    c.paramId = id;
    c.x = grid.col * kCellWidth;
    c.y = grid.y;
    if (grid.inGroup)
    {
        c.grouped = true;
        groups.back().second = index;
    }
    if (closesGroup)
        grid.inGroup = false;
    if (prefix == '|')
    {
        c.height = kTallCellHeight;
        grid.rowStep = kTallRowStep;
    }
    grid.advance();

    // An unknown id keeps its cell, so the rest of the grid stays where the list puts it.
    auto* param = state.getParameter (id);
    if (param == nullptr)
        return;

    c.label.setText (param->getName (64), juce::dontSendNotification);
    c.label.setFont (captionFont());
    c.label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (c.label);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const int n = choice->choices.size();
        if (prefix == '=' || (n != 2 && !(n == 3 && prefix == '~')))
        {
            c.combo = std::make_unique<juce::ComboBox>();
            c.combo->addItemList (param->getAllValueStrings(), 1);
            addAndMakeVisible (*c.combo);
            c.comboAttachment =
                std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, id, *c.combo);
        }
        else
            addSwitch (c, *choice, prefix == '~');
        return;
    }

    const bool fader = prefix == '|';
    c.slider =
        std::make_unique<FineSlider> (fader ? juce::Slider::LinearVertical : juce::Slider::RotaryHorizontalVerticalDrag,
                                      juce::Slider::TextBoxBelow);
    // The value box takes its colours when it is made, so the slider joins the editor (and its
    // look) first.
    addAndMakeVisible (*c.slider);
    c.slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 76, 18);
    if (fader)
    {
        c.slider->setColour (juce::Slider::trackColourId, kCyan);
        c.slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0xFF3A3F4D));
        c.slider->setColour (juce::Slider::thumbColourId, kCream);
    }
    c.sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, *c.slider);

    if (prefix == '?')
    {
        c.dormant = true;
        c.slider->setAlpha (0.38f);
        c.label.setAlpha (0.55f);
        c.slider->setInterceptsMouseClicks (false, false);
    }

    if (bypassId.isNotEmpty())
        if (auto* bypass = state.getParameter (bypassId))
            addBypass (c, *bypass);
}

void Editor::addSwitch (Control& c, juce::AudioParameterChoice& choice, bool inverted)
{
    c.choices = choice.choices;
    c.button = std::make_unique<juce::TextButton>();
    addAndMakeVisible (*c.button);
    auto* control = &c;

    if (c.choices.size() == 2)
    {
        c.buttonAttachment = std::make_unique<juce::ParameterAttachment> (
            choice,
            [control, inverted] (float v)
            {
                const int index = v > 0.5f ? 1 : 0;
                control->button->setButtonText (control->choices[index]);
                control->button->setToggleState (inverted ? index != 1 : index == 1, juce::dontSendNotification);
            },
            nullptr);
        c.button->onClick = [control, &choice]
        { control->buttonAttachment->setValueAsCompleteGesture (flipped (choice)); };
    }
    else
    {
        // Three states step through their choices; with an "Off" among them the order is
        // On, High, Off, so that leaving "On" first raises rather than switches off.
        const bool hasOff = c.choices.contains ("Off");
        c.buttonAttachment = std::make_unique<juce::ParameterAttachment> (
            choice,
            [control, hasOff] (float v)
            {
                const int rounded = juce::roundToInt (v);
                const int index = juce::jlimit (0, 2, rounded);
                auto& button = *control->button;
                button.setColour (juce::TextButton::buttonOnColourId, rounded == 2 && hasOff ? kDynOrange : kCyan);
                button.setButtonText (control->choices[index]);
                button.setToggleState (button.getButtonText() != "Off", juce::dontSendNotification);
                button.repaint();
            },
            nullptr);
        c.button->onClick = [control, &choice, hasOff]
        {
            static constexpr int nextOff[] { 2, 0, 1 };
            static constexpr int nextSeq[] { 1, 2, 0 };
            const int index = juce::jlimit (0, 2, juce::roundToInt (rawValue (choice)));
            control->buttonAttachment->setValueAsCompleteGesture (float (hasOff ? nextOff[index] : nextSeq[index]));
        };
    }
    c.buttonAttachment->sendInitialUpdate();
}

void Editor::addBypass (Control& c, juce::RangedAudioParameter& bypass)
{
    c.bypassText = "BYPASS";
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&bypass);
        choice != nullptr && choice->choices.size() > 1)
        c.bypassText = choice->choices[1].toUpperCase();

    c.slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 76, 18);
    c.button = std::make_unique<juce::TextButton>();
    const bool off = c.bypassText == "OFF";
    c.button->setColour (juce::TextButton::buttonOnColourId, off ? juce::Colour (0xFF3A4050) : kBlue);
    c.button->setColour (juce::TextButton::textColourOnId,
                         off ? kCream.withAlpha (juce::uint8 (0xCC)) : juce::Colours::white);
    addAndMakeVisible (*c.button);
    c.bypassParam = &bypass;
    c.hasBypass = true;

    auto* control = &c;
    c.buttonAttachment = std::make_unique<juce::ParameterAttachment> (
        bypass,
        [this, control] (float) { updateBypass (*control); },
        nullptr);
    c.slider->onValueChange = [this, control] { updateBypass (*control); };
    c.button->onClick = [control, &bypass] { control->buttonAttachment->setValueAsCompleteGesture (flipped (bypass)); };
    c.buttonAttachment->sendInitialUpdate();
}

// A running stage's button shows the knob's value; a bypassed one reads its bypass text, lit, and
// its knob sleeps dimmed until the stage comes back. A knob that has not been woken stays asleep.
void Editor::updateBypass (Control& c)
{
    const bool bypassed = rawValue (*c.bypassParam) > 0.5f;
    const bool live = !bypassed && !c.dormant;
    c.slider->setInterceptsMouseClicks (live, live);
    const auto text = bypassed ? c.bypassText : c.slider->getTextFromValue (c.slider->getValue());
    if (c.button->getButtonText() != text)
        c.button->setButtonText (text);
    c.button->setToggleState (bypassed, juce::dontSendNotification);
    c.slider->setAlpha (c.dormant ? 0.38f : bypassed ? 0.35f : 1.0f);
}

void Editor::wake (Control& c)
{
    c.dormant = false;
    c.label.setAlpha (1.0f);
    if (c.hasBypass)
        return updateBypass (c);
    c.slider->setAlpha (1.0f);
    c.slider->setInterceptsMouseClicks (true, true);
}

void Editor::addResetButton (const juce::String& entry, Grid& grid)
{
    const auto body = entry.substring (1);
    juce::StringArray ids;
    ids.addTokens (body.fromFirstOccurrenceOf (":", false, false), ",", {});
    ids.trim();

    auto& c = *controls.add (new Control());
    c.x = grid.col * kCellWidth;
    c.y = grid.y;
    grid.advance();
    addAndMakeVisible (c.label);
    c.button = std::make_unique<juce::TextButton> (body.upToFirstOccurrenceOf (":", false, false));
    addAndMakeVisible (*c.button);
    c.button->onClick = [this, ids]
    {
        for (const auto& id : ids)
            if (auto* p = state.getParameter (id))
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->getDefaultValue());
                p->endChangeGesture();
            }
    };
}

void Editor::addGlobalBypass (const juce::String& id)
{
    auto* param = state.getParameter (id);
    if (param == nullptr)
        return;
    bypassButton = std::make_unique<juce::TextButton> ("BYPASS");
    bypassButton->getProperties().set ("tvFlat", true);
    bypassButton->getProperties().set ("tvPower", true);
    bypassButton->setColour (juce::TextButton::buttonOnColourId, kBlue);
    bypassButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addAndMakeVisible (*bypassButton);
    auto* button = bypassButton.get();
    bypassAttachment = std::make_unique<juce::ParameterAttachment> (
        *param,
        [button] (float v) { button->setToggleState (v > 0.5f, juce::dontSendNotification); },
        nullptr);
    auto* attachment = bypassAttachment.get();
    bypassButton->onClick = [attachment, param] { attachment->setValueAsCompleteGesture (flipped (*param)); };
    bypassAttachment->sendInitialUpdate();
}

void Editor::addMiniToggle (const juce::String& knobId, const juce::String& paramId, const juce::String& text)
{
    auto* param = state.getParameter (paramId);
    auto** control = std::find_if (controls.begin(), controls.end(), [&] (Control* c) { return c->paramId == knobId; });
    if (param == nullptr || control == controls.end())
        return;

    auto& button = *miniButtons.emplace_back (std::make_unique<juce::TextButton> (text));
    button.setColour (juce::TextButton::buttonOnColourId, kDynOrange);
    button.setColour (juce::TextButton::textColourOnId, kBg);
    button.setColour (juce::TextButton::textColourOffId, kCream.withAlpha (juce::uint8 (0x99)));
    auto* b = &button;
    auto& attachment = *miniAttachments.emplace_back (std::make_unique<juce::ParameterAttachment> (
        *param,
        [b] (float v) { b->setToggleState (v > 0.5f, juce::dontSendNotification); },
        nullptr));
    auto* a = &attachment;
    button.onClick = [a, param] { a->setValueAsCompleteGesture (flipped (*param)); };
    attachment.sendInitialUpdate();
    addAndMakeVisible (button);
    minis.push_back ({ b, a, *control });
    placeRings();
}

void Editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int left = std::min (w, kLeftColumn), top = std::min (h, kHeader);

    if (bypassButton != nullptr)
        bypassButton->setBounds (columns * kCellWidth + 84, 11, 98, 24);

    const int restW = w - left, restH = h - top;
    const int m = std::min (restW, 70);
    meterBounds = { left + restW - m + 24, top + 18, std::max (0, m - 48), std::max (0, restH - 44) };

    for (auto* c : controls)
    {
        const int cx = left + c->x, cy = top + c->y;
        const int caption = std::min (c->height, 18);
        const int ry = cy + caption, rh = c->height - caption;
        c->label.setBounds (cx, cy, kCellWidth, caption);

        if (c->hasBypass)
        {
            const int b = std::min (rh, 20);
            c->slider->setBounds (cx, ry, kCellWidth, rh - b);
            c->button->setBounds (cx + 14, ry + rh - b - (20 - b) / 2, 76, 20);
            continue;
        }
        if (c->slider != nullptr)
            c->slider->setBounds (cx, ry, kCellWidth, rh);
        if (c->button != nullptr)
        {
            const int by = ry + (rh - 28) / 2;
            if (c->grouped)
                c->button->setBounds (cx + 10, by, 84, 28);
            else
                c->button->setBounds (cx + 6, by, 92, 28);
            if (c->slider == nullptr || c->grouped)
                c->label.setBounds (cx, ry + (rh - 18) / 2 - 27, kCellWidth, 18);
        }
        if (c->combo != nullptr)
        {
            c->combo->setBounds (cx + 6, ry + (rh - 26) / 2, 92, 26);
            c->label.setBounds (cx, ry + rh / 2 - 36, kCellWidth, 18);
        }
    }
    placeRings();
}

// Mini switches sit beside their caption's text: the first to its right, any later one to its left.
void Editor::placeRings()
{
    for (size_t i = 0; i < minis.size(); ++i)
    {
        const auto& mini = minis[i];
        const int length = mini.button->getButtonText().length();
        const int width = length < 2 ? 18 : length <= 4 ? 32 : 40;
        const auto& caption = mini.control->label;
        const auto bounds = caption.getBounds();
        const int textWidth = caption.getFont().getStringWidth (caption.getText());
        const int centre = bounds.getX() + bounds.getWidth() / 2;
        const bool first = std::none_of (minis.begin(),
                                         minis.begin() + long (i),
                                         [&] (const MiniRef& m) { return m.control == mini.control; });
        const int x = first ? std::max (centre + textWidth / 2 + 4, bounds.getRight() - width + 4)
                            : std::min (centre - textWidth / 2 - width - 4, bounds.getX() - 4);
        mini.button->setBounds (x, bounds.getY() + 2, width, 14);
        mini.button->setVisible (caption.isVisible());
    }
}

// Clicks reach the editor only where no child takes them: on sleeping and on bypassed knobs.
void Editor::mouseDown (const juce::MouseEvent& e)
{
    const auto at = e.getEventRelativeTo (this).getPosition();
    for (auto* c : controls)
    {
        if (c->slider == nullptr || !c->slider->getBounds().contains (at))
            continue;
        if (c->dormant)
            wake (*c);
        else if (c->hasBypass && rawValue (*c->bypassParam) > 0.5f)
            c->buttonAttachment->setValueAsCompleteGesture (0.0f);
        return;
    }
}
} // namespace tv

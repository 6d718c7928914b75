/*
 * Turns a script of user actions into steps and plays them on a window. Parsing splits the text at
 * semicolons and checks what can be known without a window: the verbs, numbers, keys and
 * modifiers. Playing checks the points against the window's current size, sends the events and
 * runs messages after each step, so that a step sees the effects of the one before. The buttons of
 * a press are carried from step to step until a release.
 */
#include "MouseScript.h"

#include "Settings.h"

#include <cmath>

namespace tv::snapshot
{
namespace
{
// Pauses inside a step that is several events (a double-click) and after every step, so that
// timers and posted messages run as between a user's actions.
constexpr int kInsideStepMs = 15;
// Also follows a wait step, so "wait 100" pauses for about 140 ms in all.
constexpr int kBetweenStepsMs = 40;

// Splits at the first comma. The caller passes a single word, so a point written with a space
// after the comma arrives here without its second number.
std::optional<juce::Point<double>> parsePoint (const juce::String& text)
{
    if (!text.containsChar (','))
        return std::nullopt;
    const auto x = render::parseNumber (text.upToFirstOccurrenceOf (",", false, false));
    const auto y = render::parseNumber (text.fromFirstOccurrenceOf (",", false, false));
    if (!x || !y)
        return std::nullopt;
    return juce::Point<double> (*x, *y);
}

// The index counts from 0, the message from 1.
juce::String stepError (size_t index, const juce::String& text, const juce::String& reason)
{
    return "mouse step " + juce::String (index + 1) + " " + render::quoted (text) + ": " + reason;
}

// Matched without regard to case. Here "right" is the arrow key, while among the modifier words
// below it is the mouse button.
const std::pair<const char*, int> kKeyNames[] {
    { "return", juce::KeyPress::returnKey }, { "escape", juce::KeyPress::escapeKey },
    { "delete", juce::KeyPress::deleteKey }, { "backspace", juce::KeyPress::backspaceKey },
    { "tab", juce::KeyPress::tabKey },       { "left", juce::KeyPress::leftKey },
    { "right", juce::KeyPress::rightKey },   { "up", juce::KeyPress::upKey },
    { "down", juce::KeyPress::downKey },
};

// These words are matched exactly, so "Shift" is not a modifier.
const std::pair<const char*, int> kModifierWords[] {
    { "right", juce::ModifierKeys::rightButtonModifier },
    { "alt", juce::ModifierKeys::altModifier },
    { "ctrl", juce::ModifierKeys::ctrlModifier },
    { "shift", juce::ModifierKeys::shiftModifier },
};

// The flag a modifier word names, or 0.
int modifierFlag (const juce::String& word)
{
    for (const auto& [name, flag] : kModifierWords)
        if (word == name)
            return flag;
    return 0;
}

// A key by name or character with the modifier words after it, or nothing.
std::optional<juce::KeyPress> parseKey (const juce::StringArray& words)
{
    // words[0] is the verb "key" and words[1] the key itself; modifiers start at index 2.
    if (words.size() < 2)
        return std::nullopt;
    int mods = 0;
    for (int i = 2; i < words.size(); ++i)
    {
        const int flag = modifierFlag (words[i]);
        // A key press cannot carry a mouse button, so "right" is refused here although
        // modifierFlag knows it.
        if (flag == 0 || flag == juce::ModifierKeys::rightButtonModifier)
            return std::nullopt;
        mods |= flag;
    }
    const auto& name = words[1];
    for (const auto& [keyName, code] : kKeyNames)
        if (name.equalsIgnoreCase (keyName))
            return juce::KeyPress (code, juce::ModifierKeys (mods), 0);
    // Names were tried first, so whatever is longer than one character at this point is an unknown
    // name.
    if (name.length() != 1)
        return std::nullopt;
    // Shift makes the typed character upper case, as a keyboard would for letters: "key a shift"
    // gives A with the shift flag. Other characters, such as digits, stay as written.
    const auto c =
        (mods & juce::ModifierKeys::shiftModifier) != 0 ? juce::CharacterFunctions::toUpperCase (name[0]) : name[0];
    return juce::KeyPress (int (c), juce::ModifierKeys (mods), c);
}

// One step, or the reason it cannot be read.
std::optional<juce::String> parseStep (const juce::String& text, MouseStep& step)
{
    // Runs of blanks leave empty tokens behind; removing them keeps the word positions fixed for
    // the checks below.
    auto words = juce::StringArray::fromTokens (text, " \t", "");
    words.removeEmptyStrings();
    if (words.isEmpty())
        return juce::String ("empty step");

    const auto verb = words[0];
    const std::pair<const char*, MouseStep::Kind> kinds[] {
        { "move", MouseStep::move }, { "down", MouseStep::down },          { "drag", MouseStep::drag },
        { "up", MouseStep::up },     { "double", MouseStep::doubleClick }, { "wheel", MouseStep::wheel },
        { "key", MouseStep::key },   { "type", MouseStep::type },          { "wait", MouseStep::wait }
    };
    const auto* kind = std::find_if (std::begin (kinds), std::end (kinds), [&] (auto& k) { return verb == k.first; });
    if (kind == std::end (kinds))
        return "unknown action " + render::quoted (verb);
    step.kind = kind->second;

    // Keys, text and waits have no point, so they are finished before words[1] is read as one.
    if (step.kind == MouseStep::key)
    {
        const auto key = parseKey (words);
        if (!key)
            return juce::String ("key takes return, escape, delete, backspace, tab, left, right, up, down or one "
                                 "character, then shift, ctrl or alt");
        step.keyPress = *key;
        return std::nullopt;
    }
    if (step.kind == MouseStep::type)
    {
        // Cut from the text rather than joined from words, so blanks inside the typed text
        // survive: "type a  b" keeps both spaces. Blanks around the text are lost, and a semicolon
        // cannot be typed because it ends the step.
        step.typed = text.trimStart().substring (verb.length()).trimStart();
        if (step.typed.isEmpty())
            return juce::String ("type takes the text to type");
        return std::nullopt;
    }
    if (step.kind == MouseStep::wait)
    {
        // A missing or extra word leaves this empty, which falls into the same error as a bad
        // number.
        const auto ms = words.size() == 2 ? render::parseNumber (words[1]) : std::nullopt;
        if (!ms || *ms < 0 || *ms > 60000)
            return juce::String ("wait takes milliseconds from 0 to 60000");
        step.waitMs = juce::roundToInt (*ms);
        return std::nullopt;
    }

    const auto at = words.size() >= 2 ? parsePoint (words[1]) : std::nullopt;
    if (!at)
        return verb + " takes a point X,Y";
    // Stored unchecked: the window's size is not known until the step plays.
    step.at = *at;

    if (step.kind == MouseStep::wheel)
    {
        // Exactly one number must follow the point; its sign gives the direction.
        const auto dy = words.size() == 3 ? render::parseNumber (words[2]) : std::nullopt;
        if (!dy || std::abs (*dy) > kMaxWheelDelta)
        {
            const juce::String limit (juce::roundToInt (kMaxWheelDelta));
            return "wheel takes X,Y DY, DY from -" + limit + " to " + limit;
        }
        step.deltaY = float (*dy);
        return std::nullopt;
    }

    int mods = 0;
    for (int i = 2; i < words.size(); ++i)
    {
        const int flag = modifierFlag (words[i]);
        // Tested before the unknown word check, so a misspelt word after a drag gets this message
        // too. A drag takes its buttons from the earlier press and adds only shift.
        if (step.kind == MouseStep::drag && flag != juce::ModifierKeys::shiftModifier)
            return verb + " takes a point X,Y and shift";
        if (step.kind != MouseStep::down && step.kind != MouseStep::drag)
            return verb + " takes only a point X,Y";
        if (flag == 0)
            return "unknown modifier " + render::quoted (words[i]) + " (right, alt, ctrl, shift)";
        mods |= flag;
    }
    if (step.kind == MouseStep::drag)
    {
        step.mods = juce::ModifierKeys (mods);
        return std::nullopt;
    }
    // A press needs a button, and left is the default: "down 5,5 shift" becomes left plus shift,
    // while "down 5,5 right" stays right alone. The other verbs that get this far also receive the
    // flag, but the player ignores their mods.
    if ((mods & juce::ModifierKeys::rightButtonModifier) == 0)
        mods |= juce::ModifierKeys::leftButtonModifier;
    step.mods = juce::ModifierKeys (mods);
    return std::nullopt;
}
} // namespace

// Appends to script, which keeps the steps read before an error. Empty text gives no steps and no
// error.
std::optional<juce::String> parseMouseScript (const juce::String& text, MouseScript& script)
{
    const auto steps = juce::StringArray::fromTokens (text, ";", "");
    for (int i = 0; i < steps.size(); ++i)
    {
        const auto written = steps[i].trim();
        // Only the last piece may be empty, and only after another one: "up 1,1;" is one step, but
        // "up 1,1;;up 2,2" fails at step 2 and ";" at step 1.
        if (written.isEmpty() && i == steps.size() - 1 && i > 0)
            break; // a trailing ";"
        MouseStep step;
        step.text = written;
        if (auto error = parseStep (written, step))
            return stepError (size_t (i), written, *error);
        script.push_back (step);
    }
    return std::nullopt;
}

std::optional<juce::String>
    playMouseScript (const MouseScript& script, HeadlessWindow& window, const std::function<void (int)>& runMessages)
{
    juce::ModifierKeys held; // buttons and keys of the last press, until it is released
    for (size_t i = 0; i < script.size(); ++i)
    {
        const auto& step = script[i];
        const bool pointed = step.kind != MouseStep::key && step.kind != MouseStep::wait;
        // Read anew for each step, since an earlier one may have resized the window. The right and
        // bottom edges are outside: at a width of 800, an x of 799.5 passes and 800 does not.
        const auto bounds = window.getLocalBounds();
        if (pointed && !bounds.toDouble().contains (step.at))
            return stepError (i,
                              step.text,
                              "the point lies outside the window (" + juce::String (bounds.getWidth()) + " x "
                                  + juce::String (bounds.getHeight()) + " pixels)");
        const auto at = step.at.toFloat();

        switch (step.kind)
        {
            case MouseStep::move:
                // Sends no buttons, even after a press; moving with a button held takes a drag
                // step.
                window.mouse (at, {});
                break;
            case MouseStep::down:
                held = step.mods;
                window.mouse (at, held);
                break;
            case MouseStep::drag:
                // Shift is added for this event alone and held stays unchanged, so the next drag
                // is without it unless it says so again. With nothing held this is a plain move.
                window.mouse (at, held.withFlags (step.mods.getRawFlags()));
                break;
            case MouseStep::up:
                held = {};
                window.mouse (at, held);
                break;
            case MouseStep::doubleClick:
                // Two full clicks at one point, with the presses about 30 ms apart, close enough
                // for JUCE to count them as a double-click. The pauses let the first click's
                // messages run before the second.
                for (int click = 0; click < 2; ++click)
                {
                    window.mouse (at, juce::ModifierKeys::leftButtonModifier);
                    runMessages (kInsideStepMs);
                    window.mouse (at, {});
                    runMessages (kInsideStepMs);
                }
                break;
            case MouseStep::wheel:
                window.wheel (at, step.deltaY);
                break;
            case MouseStep::key:
                window.key (step.keyPress);
                break;
            case MouseStep::type:
                // Goes through the same path as single keys, one press per character and without
                // modifier flags, even for capitals.
                for (const auto c : step.typed)
                    window.key (juce::KeyPress (int (c), {}, c));
                break;
            case MouseStep::wait:
                runMessages (step.waitMs);
                break;
        }
        runMessages (kBetweenStepsMs);
    }
    return std::nullopt;
}
} // namespace tv::snapshot

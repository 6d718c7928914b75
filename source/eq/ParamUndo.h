#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tv
{
// The equaliser graph's own undo, apart from the host's: before each edit the graph records the
// normalised values of the band parameters, and an undo restores the latest recording that differs
// from the present. A redo takes back what the undo steps undid, as long as nothing has changed
// since: any other change of the band parameters, from the graph, the host or anywhere, drops it.
class ParamUndo
{
public:
    static constexpr size_t kMaxSnapshots = 40;
    // A parameter this close to its recorded value is left alone by an undo.
    static constexpr float kTolerance = 1.0e-7f;

    // The band fields an undo covers, for bands 1..bands of a prefix, where the tree has them.
    static juce::StringArray
        bandIds (const juce::AudioProcessorValueTreeState& state, const juce::String& prefix, int bands);

    // One normalised value per id; 0 for an id without a parameter.
    std::vector<float> now (const juce::AudioProcessorValueTreeState& state) const;
    // Records the present values unless they equal the latest snapshot.
    void push (const juce::AudioProcessorValueTreeState& state);
    // Restores the latest snapshot that differs from the present, one gesture per changed
    // parameter. Returns false when there was none.
    bool undo (const juce::AudioProcessorValueTreeState& state);
    // Whether an undo would change anything worth a button: not with an empty stack, nor with one
    // snapshot equal to the present.
    bool canUndo (const juce::AudioProcessorValueTreeState& state) const;
    // Restores what the latest undo replaced. Returns false when there is nothing to redo.
    bool redo (const juce::AudioProcessorValueTreeState& state);
    bool canRedo (const juce::AudioProcessorValueTreeState& state) const;

    juce::StringArray ids;
    std::vector<std::vector<float>> stack;     // oldest first
    std::vector<std::vector<float>> redoStack; // the latest undone last

private:
    void record (std::vector<float> snapshot);
    void restore (const juce::AudioProcessorValueTreeState& state, const std::vector<float>& snapshot) const;

    std::vector<float> afterUndo; // the values the latest undo or redo left
};
} // namespace tv

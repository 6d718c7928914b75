#pragma once

#include "dsp/Scope.h"
#include "eq/FreeEqGraph.h"
#include "viewer/ViewerModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tv
{
// The chosen instance's equaliser in the viewer, edited with the plug-in's own graph: the graph
// works on a private copy of the equaliser parameters (the same ids and ranges as the instance's),
// which follows what the instance publishes. Each edit the user makes there becomes one request
// for the whole block; what the instance publishes is taken in again once the user lets go and
// the instance has had time to answer, so a drag is never pulled back by an older answer.
class EqMirror : public juce::Component, private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater
{
public:
    using Values = ViewerModel::Values;
    static constexpr int kBands = FreeEqGraph::kBands;
    static constexpr int kFields = ViewerTable::kBandFields;
    // How long the copy keeps the user's edit before it takes what the instance publishes again.
    static constexpr uint32_t kHoldMs = 500;

    EqMirror();
    ~EqMirror() override;

    // Follows the chosen instance, null for none. Call at every tick.
    void follow (const ViewerModel::Track* track);

    // Shows values that are not yet the instance's (a proposed match); the user may still edit
    // them, and nothing is requested until the caller applies them. A proposal made on an
    // equaliser that has changed since is dropped.
    void preview (const Values& values);
    // Ends a preview. Applied: the copy keeps the values (the caller has requested them) until
    // the instance publishes them; otherwise it goes back to what the instance publishes.
    void endPreview (bool applied);
    bool isPreviewing() const noexcept { return previewing; }

    // Sets the copy to values the caller requests itself (an undo of a match).
    void show (const Values& values);

    // The copy's bands over the followed equaliser's block.
    Values current() const;

    // Called with the whole block after each edit of the user; returns whether it was written.
    std::function<bool (int32_t ownerId, int slot, const Values& values)> onRequest;
    // The chosen instance's live levels at the graph's display points.
    std::function<void (std::array<float, FreeEqGraph::kPoints>& levels)> traceSource;

    // The millisecond counter the hold is timed with.
    std::function<uint32_t()> clock = [] { return nowMs(); };

    FreeEqGraph& getGraph() noexcept { return graph; }
    const juce::String& getMessage() const noexcept { return message; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Holds the copy's parameters; never processes audio.
    struct Holder : public juce::AudioProcessor
    {
        Holder() : juce::AudioProcessor (BusesProperties()) {}
        const juce::String getName() const override { return "Viewer equaliser"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    void adopt (const Values& values, int bands);
    bool holding() const { return int32_t (holdUntil - clock()) > 0; }
    bool differsFromCopy (const Values& values, int bands) const;
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;

    Holder holder;
    Scope scope;
    juce::AudioProcessorValueTreeState state;
    FreeEqGraph graph;
    std::array<juce::RangedAudioParameter*, kBands * kFields> params {};

    int32_t owner = 0;
    int slot = -1;
    ViewerTable::Equaliser followed;
    int32_t previewGeneration = 0;
    bool adopting = false, previewing = false;
    uint32_t holdUntil = 0;
    juce::String message;
};
} // namespace tv

#pragma once

#include "editor/Look.h"
#include "viewer/EqMirror.h"
#include "viewer/InstanceList.h"
#include "viewer/SpectraPlot.h"
#include "viewer/ViewerModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tv
{
// The spectrum viewer's window, the same in the standalone program and in the plug-in: every
// instance's spectrum on one plot, the list of instances, the chosen instance's equaliser and mic
// matching. While it is showing (not hidden, not minimised) it stamps the table so that instances
// publish their spectra; it writes to the table only that stamp and the requests the user makes.
class ViewerComponent : public juce::Component, private juce::Timer
{
public:
    static constexpr int kWidth = 1120, kHeight = 780;
    static constexpr int kMinWidth = 900, kMinHeight = 640;
    static constexpr int kTickMs = 40;

    using TableSource = std::function<SpectraTable*()>;

    // The process's shared spectra table by default.
    explicit ViewerComponent (TableSource table = {});
    ~ViewerComponent() override;

    // One step of the timer: stamp, read, follow. Public so that a headless run can drive it.
    void tick();

    // Choose the instance in a table slot as the one edited, or as the reference; false when no
    // live instance holds that slot.
    bool selectSlot (int slot) { return chooseSlot (slot, model.selected); }
    bool referenceSlot (int slot) { return chooseSlot (slot, model.reference); }

    // The match panel's actions.
    void matchToReference();
    void applyMatch();
    void cancelMatch();
    void undoMatch();

    const juce::String& getMatchStatus() const noexcept { return matchStatus; }
    bool hasProposal() const noexcept { return proposal.has_value(); }

    ViewerModel model;

    void paint (juce::Graphics& g) override;
    void resized() override;

    SpectraPlot& getPlot() noexcept { return plot; }
    InstanceList& getList() noexcept { return list; }
    EqMirror& getMirror() noexcept { return mirror; }
    juce::TextButton matchButton, applyButton, cancelButton, undoButton;

private:
    void timerCallback() override { tick(); }
    bool request (int32_t ownerId, int slot, const ViewerModel::Values& values);
    void dropProposal (const juce::String& status);
    void refreshButtons();
    const ViewerModel::Track* trackInSlot (int slot) const;
    bool chooseSlot (int slot, int32_t& choice);

    TableSource tableSource;
    Look look;
    SpectraPlot plot;
    InstanceList list;
    EqMirror mirror;
    std::optional<ViewerModel::Proposal> proposal;
    juce::String matchStatus, tableStatus;
    juce::Rectangle<int> captionArea, statusArea;
};
} // namespace tv

// How the graph is edited with the mouse, the wheel and the keyboard.
#include "eq/FreeEqGraph.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
constexpr float kHandleRadius = 14.0f;
// Slightly wider than the press radius, so the wheel finds a handle that a click would miss.
constexpr float kWheelRadius = 16.0f;
// Focus is gained within 14 px of a handle but lost only beyond 80 px, which leaves room to travel
// from the handle to its pills.
constexpr float kFocusKeep = 80.0f;
constexpr float kDeadZone = 3.0f;
constexpr int kDoubleClickMs = 899;
constexpr int kStepGroupMs = 700; // wheel or key steps closer than this make one undo step
// Wheel events come in quick runs; without this gap one flick would run through all four slopes.
constexpr int kSlopeStepMs = 250;

// Milliseconds from then to now on a counter that may wrap.
int elapsed (int now, int then) { return int (juce::uint32 (now) - juce::uint32 (then)); }
} // namespace

// Returns true when the press was used up. It clears altSolo each time, so a solo set by the pill
// stays on after the button is released, unlike one held with Alt.
bool FreeEqGraph::pressPill (juce::Point<float> p)
{
    // The solo pill of the focused band, or of the soloed band wherever the mouse is.
    if (soloBand == nullptr)
        return false;
    const auto area = plot();
    if (isOnBand (focusBand) && area.soloPill (centre (focusBand)).contains (p))
    {
        setSolo (soloed() == focusBand ? -1 : focusBand);
        altSolo = false;
        repaint();
        return true;
    }
    if (const int s = soloed(); isOnBand (s) && area.soloPill (centre (s)).contains (p))
    {
        setSolo (-1);
        altSolo = false;
        repaint();
        return true;
    }
    return false;
}

// The createdBand index alone is not enough: the band may have been switched off since, or its
// time may have run out.
bool FreeEqGraph::freshEdgeBand() const
{
    return isOnBand (createdBand) && elapsed (nowMs(), createdAtMs) <= kDoubleClickMs;
}

void FreeEqGraph::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto area = plot();
    // The solo pill counts only when there is a solo target, matching pressPill; the bypass pill
    // always does.
    const bool overFocusPill = isOnBand (focusBand)
                               && ((soloBand != nullptr && area.soloPill (centre (focusBand)).contains (p))
                                   || area.bypassPill (centre (focusBand)).contains (p));
    const int s = soloed();
    // Returning early leaves focus and hover alone, so the pills do not vanish from under the
    // mouse when it leaves the handle.
    if (overFocusPill || (isOnBand (s) && area.soloPill (centre (s)).contains (p)))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return;
    }

    const int b = handleAt (p, kHandleRadius);
    if (b >= 0)
    {
        if (focusBand != b)
        {
            focusBand = b;
            repaint();
        }
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else
    {
        if (focusBand >= 0 && (!isOnBand (focusBand) || centre (focusBand).getDistanceFrom (p) > kFocusKeep))
        {
            focusBand = -1;
            repaint();
        }
        // lineAt comes last because it designs every band, while the edge tests are plain
        // comparisons.
        const bool canAdd =
            area.inActiveArea (p) && (area.atLeftEdge (p.x) || area.atRightEdge (p.x) || lineAt (p) >= 0);
        setMouseCursor (canAdd ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    }

    if (hoverBand != b)
    {
        hoverBand = b;
        repaint();
    }
}

void FreeEqGraph::mouseExit (const juce::MouseEvent&)
{
    if (hoverBand < 0 && focusBand < 0)
        return;
    hoverBand = focusBand = -1;
    repaint();
}

// Opens the host gestures for a whole drag; mouseUp closes them through dragBand, so the caller
// must have set dragBand to this band.
void FreeEqGraph::pressBand (int band, const juce::MouseEvent& e)
{
    fineDrag.start (e.position);
    gesture (band, "f", true);
    gesture (band, "g", true);
    focusBand = band;
    // An existing solo is left alone, since releasing Alt's solo at mouse-up would otherwise end
    // it.
    if (e.mods.isAltDown() && soloBand != nullptr && soloed() < 0)
    {
        // Held only while the button is down.
        setSolo (band);
        altSolo = true;
    }
}

void FreeEqGraph::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    const auto p = e.position;
    const auto area = plot();
    // The right button, or the Control key on every system: the framework counts Control-clicks
    // as popup clicks on macOS only.
    const bool popup = e.mods.isPopupMenu() || e.mods.isCtrlDown();

    // Tested before the undo snapshot, because solo is no band edit and must not become an undo
    // step.
    if (pressPill (p))
        return;

    // Taken once, before anything changes, so undo goes back to the state before the press and a
    // whole drag is one step.
    undo.push (state);

    if (isOnBand (focusBand) && area.bypassPill (centre (focusBand)).contains (p))
    {
        // A complete gesture of its own. With dragBand at -1, mouseUp has no gesture to close.
        gesture (focusBand, "byp", true);
        set (focusBand, "byp", isBypassed (focusBand) ? 0.0f : 1.0f);
        gesture (focusBand, "byp", false);
        dragBand = -1;
        repaint();
        return;
    }

    int b = handleAt (p, kHandleRadius);
    // The second press of a double-click at an edge belongs to the band its first press made,
    // wherever that band's handle went: it must not make another.
    if (b < 0 && !popup && e.getNumberOfClicks() > 1 && (area.atLeftEdge (p.x) || area.atRightEdge (p.x))
        && area.inActiveArea (p) && freshEdgeBand())
        b = createdBand;
    dragBand = b;

    if (b >= 0)
    {
        if (popup)
        {
            removeWithGroup (b);
            dragBand = -1;
            repaint();
            return;
        }
        // Start values are stored for every member, so that mouseDrag works from them and not from
        // the last position. Pressing a band outside the group dissolves the group.
        if (inGroup (b))
        {
            for (int i = 0; i < kBands; ++i)
                if (inGroup (i))
                {
                    dragStartFreq[size_t (i)] = value (i, DynEq::fieldFreq);
                    dragStartGain[size_t (i)] = value (i, DynEq::fieldGain);
                }
        }
        else
        {
            groupMask = 0;
        }
        // The reference for a group drag is the pressed band's own values, not the mouse position.
        dragOriginFreq = value (b, DynEq::fieldFreq);
        dragOriginGain = value (b, DynEq::fieldGain);
        pressBand (b, e);
        repaint();
        return;
    }

    if (popup)
    {
        repaint();
        return;
    }
    if (!area.inActiveArea (p))
        return;

    const bool edge = area.atLeftEdge (p.x) || area.atRightEdge (p.x);
    const double freq = area.freqAt (p.x);
    // Away from the edges, 50 Hz gives a low shelf, 1 kHz a bell and 10 kHz a high shelf. The
    // edges override this with pass filters.
    int type = freq < 80.0 ? FreeEq::lowShelf : (freq > 8000.0 ? FreeEq::highShelf : FreeEq::bell);
    if (area.atLeftEdge (p.x))
        type = FreeEq::highPass;
    else if (area.atRightEdge (p.x))
        type = FreeEq::lowPass;
    groupMask = 0;

    // An edge makes a band at any height, while elsewhere the press must be near the response
    // line; otherwise it starts a lasso.
    if (edge || lineAt (p) >= 0)
    {
        const int slot = freeSlot();
        // With all eight slots in use the press does nothing more.
        if (slot < 0)
            return;
        set (slot, "t", float (type));
        set (slot, "f", float (freq));
        set (slot, "g", 0.0f);
        set (slot, "q", 1.0f);
        set (slot, "byp", 0.0f);
        // Switched on last, once the slot's old type, frequency, gain and Q have been replaced.
        set (slot, "on", 1.0f);
        freshlyCreated = true;
        createdY = p.y;
        // Kept beyond mouse-up, so that a double-click can recognise the band its first press
        // made.
        createdBand = slot;
        createdAtMs = nowMs();
        dragBand = slot;
        pressBand (slot, e);
    }
    else
    {
        lassoActive = true;
        lassoStart = lassoEnd = p;
    }
    repaint();
}

void FreeEqGraph::mouseDrag (const juce::MouseEvent& e)
{
    const auto area = plot();

    if (lassoActive)
    {
        const auto p = e.position;
        lassoEnd = p;
        const juce::Rectangle<float> box (lassoStart, lassoEnd);
        // The mask is rebuilt on each move, so a band the box no longer covers leaves the group.
        groupMask = 0;
        for (int i = 0; i < kBands; ++i)
            if (isOn (i) && box.contains (centre (i)))
                groupMask |= uint64_t (1) << i;
        repaint();
        return;
    }
    if (dragBand < 0)
        return;

    // The followed position replaces the raw mouse position for all that follows, or Shift's fine
    // movement would be lost.
    const auto p = fineDrag.follow (e.position, e.mods.isShiftDown());
    if (inGroup (dragBand) && !freshlyCreated)
    {
        // The group keeps its frequency ratios and gain offsets.
        const double ratio = area.freqAt (p.x) / std::max (dragOriginFreq, 1.0);
        // Dragging a band from 1 kHz at 0 dB to 2 kHz at 3 dB doubles each member's frequency and
        // adds 3 dB to its gain, so one at 300 Hz and -2 dB goes to 600 Hz and 1 dB.
        const double dg = area.gainAt (p.y) - dragOriginGain;
        for (int i = 0; i < kBands; ++i)
        {
            if (!inGroup (i) || !isOn (i))
                continue;
            // Each member is limited on its own. Since its start value is kept, dragging back from
            // a limit restores the original spacing.
            set (i, "f", float (std::clamp (dragStartFreq[size_t (i)] * ratio, 20.0, 20000.0)));
            if (!isPass (i))
                set (i, "g", float (std::clamp (dragStartGain[size_t (i)] + dg, -18.0, 18.0)));
        }
    }
    else
    {
        // A new band stays at 0 dB until the mouse leaves a small vertical dead zone.
        if (!freshlyCreated || std::abs (p.y - createdY) >= kDeadZone)
        {
            // Once 3 px are reached, the gain follows for the rest of the drag, also back inside
            // the zone: created at y 100, it holds at 102 and is freed at 103. Frequency follows
            // from the first movement.
            freshlyCreated = false;
            if (!isPass (dragBand))
                set (dragBand, "g", float (area.gainAt (p.y)));
        }
        set (dragBand, "f", float (area.freqAt (p.x)));
    }
    repaint();
}

// Ending a lasso keeps the group it selected. Ending a drag closes the gestures pressBand opened,
// and clearing dragBand stops them from being closed twice.
void FreeEqGraph::mouseUp (const juce::MouseEvent&)
{
    if (lassoActive)
    {
        lassoActive = false;
    }
    else
    {
        if (altSolo)
        {
            setSolo (-1);
            altSolo = false;
        }
        if (dragBand >= 0)
        {
            gesture (dragBand, "f", false);
            gesture (dragBand, "g", false);
            dragBand = -1;
            freshlyCreated = false;
        }
    }
    repaint();
}

// Turns the band into a pass filter chosen by the edge at x, with slope index 1. The frequency is
// left to the caller.
void FreeEqGraph::finishEdgeBand (int band, float x)
{
    set (band, "t", float (plot().atLeftEdge (x) ? FreeEq::highPass : FreeEq::lowPass));
    set (band, "g", 0.0f);
    set (band, "q", 1.0f);
    set (band, "on", 1.0f);
    freshlyCreated = false;
    // Forgets the fresh band, so a further double-click treats it like any other.
    createdBand = -1;
    focusBand = band;
    repaint();
}

// The first press has already gone through mouseDown and may have made a band at the edge. That
// band is finished here instead of being removed.
void FreeEqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto area = plot();
    // Edges count inside the plot only, as for a single click.
    const bool edge = area.inActiveArea (p) && (area.atLeftEdge (p.x) || area.atRightEdge (p.x));
    int hit = handleAt (p, kHandleRadius);
    if (hit < 0 && edge && freshEdgeBand())
        hit = createdBand;

    if (hit < 0)
    {
        if (!edge)
            return;
        // The snapshot comes before the first parameter write, so undo restores the slot as it
        // was.
        undo.push (state);
        const int slot = freeSlot();
        if (slot < 0)
            return;
        set (slot, "f", float (area.freqAt (p.x)));
        set (slot, "byp", 0.0f);
        finishEdgeBand (slot, p.x);
        return;
    }

    // Only a band made at an edge moments ago escapes removal; a double-click on another band
    // deletes it, along with its group if it is in one.
    if (hit != createdBand || !edge || elapsed (nowMs(), createdAtMs) > kDoubleClickMs)
    {
        undo.push (state);
        removeWithGroup (hit);
        repaint();
        return;
    }
    finishEdgeBand (hit, p.x);
}

// Looks for a band in three steps: a handle within 16 px, then inside the plot the band nearest
// horizontally within 60 px, then the selected one. With the mouse at x 300 and bands at 250 and
// 340, the second step picks 340.
int FreeEqGraph::wheelTarget (juce::Point<float> p) const
{
    if (const int b = handleAt (p, kWheelRadius); b >= 0)
        return b;

    const auto area = plot();
    if (p.x >= area.x && p.x < area.right() && p.y >= 10.0f && p.y < area.bottom() + 6.0f)
    {
        int best = -1;
        float bestDistance = 60.0f;
        for (int band = 0; band < kBands; ++band)
        {
            if (!isOn (band))
                continue;
            const float d = std::abs (centre (band).x - p.x);
            if (d < bestDistance)
            {
                best = band;
                bestDistance = d;
            }
        }
        if (best >= 0)
            return best;
    }
    return isOnBand (selectedBand) ? selectedBand : -1;
}

void FreeEqGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int band = wheelTarget (e.position);
    if (band < 0)
    {
        // The base class passes the event to the parent, so an enclosing view can still scroll.
        Component::mouseWheelMove (e, wheel);
        return;
    }

    // A continuous wheel movement makes one undo step.
    const int now = nowMs();
    // The time is renewed on every event, so a burst can last longer than the limit: events at 0,
    // 600 and 1200 ms share one undo step, and one at 2000 ms starts another.
    if (elapsed (now, lastWheelMs) > kStepGroupMs)
        undo.push (state);
    lastWheelMs = now;

    const float dy = wheel.deltaY;
    float q = 0.0f;
    if (!isPass (band))
    {
        // Q changes by a proportion between 2 and 25 percent, so steps feel alike at low and high
        // Q. A delta of 0.1 takes a Q of 1.0 to 1.15, one of -0.1 to 0.85.
        const float step = std::clamp (std::abs (dy) * 1.5f, 0.02f, 0.25f) * (dy > 0.0f ? 1.0f : -1.0f);
        q = std::clamp (value (band, DynEq::fieldQ) * (1.0f + step), 0.3f, 30.0f);
    }
    else
    {
        // lastSlopeMs moves on only with an accepted step, so steady scrolling changes the slope
        // about four times a second.
        if (elapsed (now, lastSlopeMs) < kSlopeStepMs)
            return;
        lastSlopeMs = now;
        const int index = slopeIndex (band);
        // A pass band keeps its slope index in the Q parameter, here held to 1..4.
        q = float (dy > 0.0f ? std::min (index + 1, 4) : std::max (index - 1, 1));
    }
    gesture (band, "q", true);
    set (band, "q", q);
    gesture (band, "q", false);
    repaint();
}

bool FreeEqGraph::nudge (int dx, int dy, bool fine)
{
    const int band = selectedBand;
    // Refusing before the snapshot keeps a key press without effect out of the undo history.
    if (!isOnBand (band) || (dy != 0 && isPass (band)))
        return false;

    const int now = nowMs();
    if (elapsed (now, lastNudgeMs) > kStepGroupMs)
        undo.push (state);
    lastNudgeMs = now;

    // Only one direction is applied per call, and dx wins if both are given. The sum of dx and dy
    // further down relies on one of them being 0.
    const char* field = dx != 0 ? "f" : "g";
    const float before = read (band, field);
    // Frequency moves by a ratio and gain by an amount: from 1000 Hz one step right gives about
    // 1059.5 Hz, or 1005.8 Hz with fine.
    float after = dx != 0 ? before * std::exp2 (float (dx) / (fine ? 120.0f : 12.0f))
                          : before + float (dy) * (fine ? 0.1f : 0.5f);
    // A step the parameter's own step would round away still moves it by that step.
    if (const auto* p = param (band, field); p != nullptr && p->convertFrom0to1 (p->convertTo0to1 (after)) == before)
        after = before + float (dx + dy) * p->getNormalisableRange().interval;
    gesture (band, field, true);
    set (band, field, after);
    gesture (band, field, false);
    repaint();
    return true;
}

bool FreeEqGraph::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();

    // JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS. Combinations not
    // handled here return false and stay available to the parent.
    if (mods.isCommandDown() && !mods.isAltDown())
    {
        const auto letter = juce::CharacterFunctions::toUpperCase (juce::juce_wchar (code));
        if (letter == 'Z' && !mods.isShiftDown())
            undoLast();
        else if ((letter == 'Z' && mods.isShiftDown()) || (letter == 'Y' && !mods.isShiftDown()))
            redoLast();
        else
            return false;
        return true;
    }

    // Arrows come before the modifier check below because they accept Shift, for fine steps.
    if (!mods.isCtrlDown() && !mods.isAltDown() && !mods.isCommandDown())
    {
        const bool fine = mods.isShiftDown();
        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
            return nudge (code == juce::KeyPress::rightKey ? 1 : -1, 0, fine);
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
            return nudge (0, code == juce::KeyPress::upKey ? 1 : -1, fine);
    }

    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    if (code == juce::KeyPress::escapeKey || code == 27)
    {
        // Escape is consumed only when there is a group to dissolve, so otherwise it can still
        // reach the parent.
        if (groupMask == 0)
            return false;
        groupMask = 0;
        repaint();
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == 127 || code == 63272)
    {
        int band = -1;
        // Any active member will do, since removeWithGroup takes the rest of the group too. The
        // focused band is the fallback when the group is empty.
        for (int i = 0; i < kBands && band < 0; ++i)
            if (inGroup (i) && isOn (i))
                band = i;
        if (band < 0 && isOnBand (focusBand))
            band = focusBand;
        if (band < 0)
            return false;
        // Reached only with a band to remove, so an idle Delete adds no undo step.
        undo.push (state);
        removeWithGroup (band);
        repaint();
        return true;
    }
    return false;
}
} // namespace tv

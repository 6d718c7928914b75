#pragma once

#include "AudioFiles.h"
#include "ChannelRender.h"

#include <array>
#include <optional>
#include <vector>

namespace tv::render
{
// Mic matching offline, as the spectrum viewer does it between instances: each instance of a file
// gets equaliser bands, in the bands its settings leave unused, that give its microphone the tone
// of a reference (see EqMatch). The comparison is made on the instance's input, before any
// processing, against the reference recording as it is: the rest of the chain then treats the
// matched microphone as it treats the reference.
namespace MatchRender
{
using Levels = std::array<float, 160>;

// The long-term spectrum of the average of some channels of a file, as a viewer would see that
// microphone: a coarse spectrum every 50 ms (at most 20000 of them), averaged over what is not
// silence. Fails when the channels hold no sound.
std::optional<juce::String> measure (AudioInput& input, const std::vector<int>& channels, Levels& levels);

// Measures the --match reference file once for the whole run.
std::optional<juce::String> measureReference (const juce::File& file, Levels& levels);

// Fits every instance of the plan to the reference (a file's levels, or channel referenceChannel
// of this input) and wraps the plan's processor maker to add the bands. The instance that holds
// the reference channel is left as it is.
std::optional<juce::String>
    attach (ChannelPlan& plan, AudioInput& input, const std::optional<Levels>& reference, int referenceChannel);
} // namespace MatchRender
} // namespace tv::render

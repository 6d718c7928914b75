#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own dispatch step, so that posted messages and timers run without a modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tv::test
{
// Runs the message loop for a while, as a host's does between a user's actions.
inline void runMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32 (ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}
} // namespace tv::test

#pragma once

// Other processes that meet the test process through the shared tables (tests/peer/SharePeer.cpp).
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <functional>

namespace tv::test
{
// Waits for something another process does; the limit only ends a test that is already failing.
inline bool eventually (const std::function<bool()>& condition)
{
    for (int i = 0; i < 400; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep (50);
    }
    return condition();
}

// The test process's own $TMPDIR, which its peers inherit.
inline juce::File privateTmp() { return juce::File (juce::String::fromUTF8 (std::getenv ("TMPDIR"))); }

// A peer process that is stopped (and reaped) however the test ends.
struct Peer
{
    juce::ChildProcess process;
    juce::File stop;
    bool started = false;

    Peer (const juce::StringArray& args, juce::File stopFile) : stop (std::move (stopFile))
    {
        started = process.start (args, 0);
    }
    ~Peer()
    {
        stop.create();
        if (!process.waitForProcessToFinish (10000))
            process.kill();
    }
};
} // namespace tv::test

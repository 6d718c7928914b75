#pragma once

#include "share/SharedTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tv::test
{
// The process's own tables (the test process has a private $TMPDIR), emptied so that a test
// starts from what a first instance on a fresh machine would find.
inline void clearSharedTables()
{
    auto* spectra = tv::spectraTable().get();
    auto* mics = tv::micTable().get();
    ASSERT_NE (spectra, nullptr);
    ASSERT_NE (mics, nullptr);
    std::memset (spectra, 0, sizeof (*spectra));
    std::memset (mics, 0, sizeof (*mics));
}

// A fresh folder of the test's own, removed afterwards.
struct ScratchDir
{
    juce::File dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("share-test", "", false);
    ScratchDir() { dir.createDirectory(); }
    ~ScratchDir() { dir.deleteRecursively(); }
};
} // namespace tv::test

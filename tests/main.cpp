#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

// The processor and editor need JUCE's message manager, as in a host.
int main (int argc, char** argv)
{
    // Instances share tables through $TMPDIR: each test process gets a folder of its own, so that
    // tests never meet each other's (or a running plug-in's) tables. Child processes inherit it.
    // Set before gtest reads its parameter lists, which may make processors (and map the tables).
    char folder[] = "/tmp/orellin-tests-XXXXXX";
    const bool ownFolder = mkdtemp (folder) != nullptr;
    if (ownFolder)
    {
        setenv ("TMPDIR", folder, 1);
        // The window-size file too: tests never read or write the user's own.
        setenv ("TV_APPDATA_DIR", (std::string (folder) + "/appdata").c_str(), 1);
    }

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (ownFolder)
        juce::File (folder).deleteRecursively();
    return result;
}

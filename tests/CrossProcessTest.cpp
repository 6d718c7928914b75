/*
 * Runs the share peer and the tables tool as separate processes and checks that they meet through
 * tables mapped from files. A test steers its peers with marker files, such as go and remove, and
 * learns their state from text reports, polling with eventually because the processes share no
 * other signal with it. Some tests set TMPDIR through /usr/bin/env to get tables of their own, in
 * the Tessivane folder beneath it; the others use those of the test process. Later steps rely on
 * earlier waits having succeeded, which is why these are often ASSERTs.
 */
#include "PeerProcess.h"
#include "share/SharedTables.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using tv::test::eventually;
using tv::test::Peer;
using tv::test::privateTmp;

struct ToolRun
{
    // Stays -1 unless the tool ran to its end, so a failed start and a timeout both differ from
    // the codes 0 and 2 that the tests expect.
    int exitCode = -1;
    juce::String output;
};

// A tool that has not finished after ten seconds hangs: it is killed and reported with code -1.
ToolRun runTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    ToolRun run;
    // Both streams are captured together, so a test can look for an error message and for normal
    // output in the same string.
    if (!process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    if (!process.waitForProcessToFinish (10000))
    {
        process.kill();
        run.output = "(still running after 10 s)";
        return run;
    }
    run.output = process.readAllProcessOutput();
    run.exitCode = int (process.getExitCode());
    return run;
}

TEST (CrossProcess, ACompanionAndInstancesInOtherProcessesMeetThroughTheTables)
{
    const auto tmp = privateTmp();
    const auto stop = tmp.getChildFile ("peers-stop");
    const auto go = tmp.getChildFile ("amx-go");
    const auto reportA = tmp.getChildFile ("report-a");
    const auto reportB = tmp.getChildFile ("report-b");
    const juce::String peer = ORELLIN_SHARE_PEER_PATH;

    // The companion analyses the block instance A plays (seed 11) and gives it half weight.
    Peer companion ({ peer,
                      "companion",
                      "--slot",
                      "7",
                      "--gain",
                      "32768",
                      "--seed",
                      "11",
                      "--block",
                      "480",
                      "--stop",
                      stop.getFullPathName() },
                    stop);
    // Same seed and block size as the companion, so both produce the same audio and A can be
    // matched to slot 7. The go file does not exist yet, so A starts with automix sync off.
    Peer a ({ peer,
              "instance",
              "--seed",
              "11",
              "--block",
              "480",
              "--stop",
              stop.getFullPathName(),
              "--report",
              reportA.getFullPathName(),
              "--amx-on-file",
              go.getFullPathName() },
            stop);
    // B starts once A holds its slot: the number in a default label is fixed when the slot is
    // claimed, so two instances claiming at the same moment could both count themselves first.
    ASSERT_TRUE (eventually ([&] { return reportA.loadFileAsString().startsWith ("ready"); }));
    // Seed 99 gives B audio that differs from the companion's, so it must end up without a
    // microphone. It gets no go file: its switch can only change through the table.
    Peer b ({ peer,
              "instance",
              "--seed",
              "99",
              "--block",
              "480",
              "--stop",
              stop.getFullPathName(),
              "--report",
              reportB.getFullPathName() },
            stop);
    ASSERT_TRUE (companion.started && a.started && b.started);

    ASSERT_TRUE (eventually ([&] { return reportB.loadFileAsString().startsWith ("ready"); }))
        << "both instances running with their automix-sync baseline";
    // Pins down the state before the switch, so that the amx=On seen later must come from A.
    EXPECT_TRUE (reportB.loadFileAsString().contains ("amx=Off"));

    // "Automix Sync" switched on in A reaches B through the mic table's trailer, and A, now
    // listening, finds the companion's slot by its audio.
    ASSERT_TRUE (go.create());
    EXPECT_TRUE (eventually ([&] { return reportB.loadFileAsString().contains ("amx=On"); }))
        << reportB.loadFileAsString();
    // The companion's gain of 32768 is read on a scale of 65535, so 32768 / 65535 prints as 0.500.
    EXPECT_TRUE (eventually ([&] { return reportA.loadFileAsString().contains ("status=2 slotGain=0.500 amx=On"); }))
        << reportA.loadFileAsString();
    EXPECT_TRUE (reportB.loadFileAsString().contains ("status=3")) << "B's audio matches no microphone";

    // A user looking at the tables sees both instances, the companion's slot and the switch.
    ToolRun shown;
    // The tool is run afresh on each poll, and shown keeps the last run, which the checks below
    // examine.
    EXPECT_TRUE (eventually (
        [&]
        {
            shown = runTool ({ ORELLIN_TABLES_PATH, "show" });
            return shown.output.contains ("Orellin 1") && shown.output.contains ("Orellin 2");
        }))
        << shown.output;
    EXPECT_EQ (shown.exitCode, 0);
    EXPECT_TRUE (shown.output.contains ("Automix sync: On")) << shown.output;
    bool micShown = false;
    // All three marks have to stand in one line, so a 0.500 or 480 printed for something else
    // cannot satisfy the check. Trimming first lets the slot number be right-aligned.
    for (const auto& line : juce::StringArray::fromLines (shown.output))
        micShown = micShown || (line.trimStart().startsWith ("7 ") && line.contains ("0.500") && line.contains ("480"));
    EXPECT_TRUE (micShown) << shown.output;
}

// What the automix host peer reports for one track.
struct TrackReport
{
    // The -1 defaults lie outside the valid range of each value, so an unset field cannot pass for
    // slot 0 or a closed gain.
    int syncedAt = -1, status = -1, slot = -1;
    float gain = -1.0f;
};

std::vector<TrackReport> readTracks (const juce::File& report)
{
    std::vector<TrackReport> tracks;
    for (const auto& line : juce::StringArray::fromLines (report.loadFileAsString()))
    {
        if (!line.startsWith ("track "))
            continue;
        // Takes the text between the key and the next space, or to the end of the line for the
        // last value. A key that is absent gives an empty string, which reads as 0 and not as the
        // -1 default.
        const auto value = [&] (const char* key)
        { return line.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf (" ", false, false); };
        tracks.push_back ({ value ("synced-at=").getIntValue(),
                            value ("status=").getIntValue(),
                            value ("slot=").getIntValue(),
                            value ("gain=").getFloatValue() });
    }
    return tracks;
}

// A host process with four tracks of companion and instance, talkers taking turns; this process
// reads the mic table as a second process would.
TEST (CrossProcess, CompanionsInAHostSteerTheirInstancesAndFreeTheirSlots)
{
    const auto tmp = privateTmp();
    const auto stop = tmp.getChildFile ("automix-stop");
    const auto report = tmp.getChildFile ("automix-report");
    const auto remove = tmp.getChildFile ("automix-remove");
    // No TMPDIR is set here, so the host inherits this process's environment and both map the same
    // mic table.
    Peer host ({ ORELLIN_SHARE_PEER_PATH,
                 "automix",
                 "--tracks",
                 "4",
                 "--stop",
                 stop.getFullPathName(),
                 "--report",
                 report.getFullPathName(),
                 "--remove",
                 remove.getFullPathName() },
               stop);
    ASSERT_TRUE (host.started);

    std::vector<TrackReport> tracks;
    // Waits for all four lines as well as for status 2, because all_of is true for an empty list
    // and would accept a report not yet written.
    ASSERT_TRUE (eventually (
        [&]
        {
            tracks = readTracks (report);
            return tracks.size() == 4
                   && std::all_of (tracks.begin(), tracks.end(), [] (const auto& t) { return t.status == 2; });
        }))
        << report.loadFileAsString();
    for (size_t m = 0; m < 4; ++m)
    {
        // Blocks count from 0, so the third one is number 2.
        EXPECT_EQ (tracks[m].syncedAt, 2) << "track " << m << " syncs on its third block";
        // The slots index the table's arrays from here on, so a negative one has to end the test.
        ASSERT_GE (tracks[m].slot, 0);
    }

    // Over a full round of turns every microphone is at some moment the one open microphone, as
    // the table shows it, and its instance takes that weight.
    auto* table = tv::micTable().get();
    ASSERT_NE (table, nullptr);
    // Each flag latches once its condition has been seen. The talkers take turns, so no single
    // reading could show all four microphones open.
    std::vector<bool> openAlone (4, false), instanceOpen (4, false), instanceClosed (4, false);
    const auto until = juce::Time::getMillisecondCounter() + 8000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        std::vector<float> w;
        // Gains are stored as integers with 65535 for full weight. They are read through
        // loadShared because the host keeps writing them meanwhile.
        for (const auto& t : tracks)
            w.push_back (float (tv::loadShared (table->micGain[t.slot])) / 65535.0f);
        for (size_t m = 0; m < 4; ++m)
        {
            bool others = true;
            // The k == m term leaves out the microphone under test. With weights 0.9, 0.05, 0.02
            // and 0.03 only microphone 0 counts as open alone.
            for (size_t k = 0; k < 4; ++k)
                others = others && (k == m || w[k] < 0.1f);
            openAlone[m] = openAlone[m] || (w[m] > 0.85f && others);
            EXPECT_EQ (tv::loadShared (table->micDelay[tracks[m].slot]), 1024);
        }
        // Kept apart from tracks, whose slots are still needed. A reading may hold fewer than four
        // lines, so the loop below stops at the shorter count.
        const auto now = readTracks (report);
        for (size_t m = 0; m < std::min (now.size(), size_t (4)); ++m)
        {
            instanceOpen[m] = instanceOpen[m] || now[m].gain > 0.85f;
            // The lower bound keeps a negative gain from counting as closed.
            instanceClosed[m] = instanceClosed[m] || (now[m].gain >= 0.0f && now[m].gain < 0.1f);
        }
        juce::Thread::sleep (20);
    }
    for (size_t m = 0; m < 4; ++m)
    {
        EXPECT_TRUE (openAlone[m]) << "microphone " << m;
        EXPECT_TRUE (instanceOpen[m] && instanceClosed[m]) << "instance " << m;
    }

    // A removed companion stops refreshing its slot: it goes stale and its instance says "No mixer".
    const int freed = tracks[0].slot;
    ASSERT_TRUE (remove.create());
    // A slot is not erased on removal; its age tells. Once 400 ms have passed since its last stamp
    // it counts as stale here.
    EXPECT_TRUE (eventually ([&] { return tv::nowMs() - tv::loadShared (table->micTime[freed]) >= 400; }));
    EXPECT_TRUE (eventually (
        [&]
        {
            tracks = readTracks (report);
            // Without a mixer the instance returns to exactly full weight, so the track is not
            // left at whatever gain it last received.
            return tracks.size() == 4 && tracks[0].status == 3 && tracks[0].gain == 1.0f;
        }))
        << report.loadFileAsString();
    // These come from the same report that showed track 0 without its mixer, so losing one
    // companion must not disturb the others.
    for (size_t m = 1; m < 4; ++m)
        EXPECT_EQ (tracks[m].status, 2) << "track " << m;
}

TEST (TablesTool, ShowsMissingTablesWithoutCreatingThem)
{
    // A name not yet in use, so the folder cannot hold tables from an earlier run that would hide
    // the result.
    const auto empty = privateTmp().getNonexistentChildFile ("no-tables", "", false);
    ASSERT_TRUE (empty.createDirectory());
    const auto dir = empty.getChildFile ("Tessivane");
    const auto shown = runTool ({ "/usr/bin/env", "TMPDIR=" + empty.getFullPathName(), ORELLIN_TABLES_PATH, "show" });
    EXPECT_EQ (shown.exitCode, 0);
    EXPECT_TRUE (shown.output.contains ("Spectra: not available")) << shown.output;
    EXPECT_TRUE (shown.output.contains ("Mics: not available")) << shown.output;
    // Showing is read-only: even the folder for the tables must not appear.
    EXPECT_FALSE (dir.exists());
    empty.deleteRecursively();
}

// A folder of shared tables for one test, away from the tables of the test process itself.
juce::File freshTmp (const char* name)
{
    const auto tmp = privateTmp().getNonexistentChildFile (name, "", false);
    tmp.createDirectory();
    return tmp;
}

// Gives 0 while the report is empty or has no block count yet, so a comparison with an earlier
// count simply fails and the poll goes on.
int blocksIn (const juce::String& report)
{
    return report.fromFirstOccurrenceOf ("blocks=", false, false).getIntValue();
}

TEST (CrossProcess, AnInstanceSurvivesItsTablesBeingTruncatedAndTakesThemUpAgain)
{
    const auto tmp = freshTmp ("truncated");
    const auto stop = tmp.getChildFile ("stop");
    const auto report = tmp.getChildFile ("report");
    const auto go = tmp.getChildFile ("amx-go");
    ASSERT_TRUE (go.create()); // "Automix Sync" on: every block reads the mic table
    Peer instance ({ "/usr/bin/env",
                     "TMPDIR=" + tmp.getFullPathName(),
                     ORELLIN_SHARE_PEER_PATH,
                     "instance",
                     "--stop",
                     stop.getFullPathName(),
                     "--report",
                     report.getFullPathName(),
                     "--amx-on-file",
                     go.getFullPathName() },
                   stop);
    ASSERT_TRUE (instance.started);
    ASSERT_TRUE (eventually ([&] { return report.loadFileAsString().contains ("amx=On"); }))
        << report.loadFileAsString();

    // Another program of the user cuts both files to nothing, again and again, while the instance
    // reads and writes them from its audio path and its timers.
    const auto tables = tmp.getChildFile ("Tessivane");
    // Taken before the cutting starts, so the later check proves that audio blocks continued
    // beyond it.
    const int before = blocksIn (report.loadFileAsString());
    for (int i = 0; i < 30; ++i)
    {
        // Touching a mapped page that lies beyond the end of its file raises SIGBUS, which by
        // default ends the process. Thirty rounds, 30 ms apart, spread the cuts over about 0.9 s
        // so that they fall at different points of the instance's work.
        for (const auto* name : { "mics_v4.bin", "spectra_v2.bin" })
            truncate (tables.getChildFile (name).getFullPathName().toRawUTF8(), 0);
        juce::Thread::sleep (30);
    }
    ASSERT_TRUE (instance.process.isRunning()) << "the host survived";
    EXPECT_TRUE (eventually ([&] { return blocksIn (report.loadFileAsString()) > before + 50; }))
        << report.loadFileAsString();

    // Left alone, the instance maps the tables again and is visible once more.
    EXPECT_TRUE (eventually ([&] { return tables.getChildFile ("mics_v4.bin").getSize() == 1548; }));
    EXPECT_TRUE (eventually ([&] { return tables.getChildFile ("spectra_v2.bin").getSize() == 73348; }));
    ToolRun shown;
    EXPECT_TRUE (eventually (
        [&]
        {
            // Uses the instance's own TMPDIR; with another one the tool would look at different
            // tables.
            shown = runTool ({ "/usr/bin/env", "TMPDIR=" + tmp.getFullPathName(), ORELLIN_TABLES_PATH, "show" });
            return shown.output.contains ("Orellin 1");
        }))
        << shown.output;
    EXPECT_TRUE (instance.process.isRunning());
}

TEST (CrossProcess, AHostThatExitsWithInstancesAliveExitsCleanly)
{
    const auto tmp = freshTmp ("exit");
    const auto report = tmp.getChildFile ("clean");
    juce::ChildProcess host;
    // Stream flags of 0 mean that no output is captured. The verdict comes from the report file
    // alone.
    ASSERT_TRUE (host.start ({ "/usr/bin/env",
                               "TMPDIR=" + tmp.getFullPathName(),
                               ORELLIN_SHARE_PEER_PATH,
                               "exit",
                               "--report",
                               report.getFullPathName() },
                             0));
    ASSERT_TRUE (host.waitForProcessToFinish (20000));
    // The text must match exactly. A process that dies before writing it leaves the report empty,
    // which a check for mere termination would miss.
    EXPECT_EQ (report.loadFileAsString(), "clean exit\n") << "the process died on its way out";
}

TEST (TablesTool, NeverBlocksOnAFifoOrReadsFromAFolderOthersCanWrite)
{
    const auto tmp = freshTmp ("planted");
    const auto tables = tmp.getChildFile ("Tessivane");
    ASSERT_TRUE (tables.createDirectory());
    // Set explicitly because the mode of a new folder depends on the umask. A private folder lets
    // the tool get as far as the file itself, so the first run tests the FIFO and not the folder.
    ASSERT_EQ (chmod (tables.getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_EQ (mkfifo (tables.getChildFile ("mics_v4.bin").getFullPathName().toRawUTF8(), 0600), 0);

    const juce::StringArray show { "/usr/bin/env", "TMPDIR=" + tmp.getFullPathName(), ORELLIN_TABLES_PATH, "show" };
    // Opening a FIFO for reading normally waits for a writer, and there is none. If the tool hung,
    // runTool would return -1 after ten seconds and the exit code check would fail.
    auto shown = runTool (show);
    EXPECT_EQ (shown.exitCode, 0) << shown.output;
    EXPECT_TRUE (shown.output.contains ("mics_v4.bin is not a regular file")) << shown.output;

    // Now the folder itself is the reason to refuse, and the message changes accordingly. The tool
    // still exits with 0, since a table it will not read is a result to show and not a failure.
    ASSERT_EQ (chmod (tables.getFullPathName().toRawUTF8(), 0777), 0);
    shown = runTool (show);
    EXPECT_EQ (shown.exitCode, 0) << shown.output;
    EXPECT_TRUE (shown.output.contains ("writable by other users")) << shown.output;
}

TEST (TablesTool, AStampNewerThanItsOwnClockReadingIsShownAsNew)
{
    // Stamps that other processes store after the tool read its clock: a second ahead at most.
    const auto tmp = freshTmp ("ahead");
    const auto tables = tmp.getChildFile ("Tessivane");
    ASSERT_TRUE (tables.createDirectory());
    ASSERT_EQ (chmod (tables.getFullPathName().toRawUTF8(), 0700), 0);
    {
        // The folder is empty, so opening for readWrite has to create the file. The inner scope
        // unmaps the table before the tool starts.
        tv::MappedTable mics (tables,
                              tv::MicTable::kFileName,
                              sizeof (tv::MicTable),
                              tv::MappedTable::Access::readWrite);
        auto* table = static_cast<tv::MicTable*> (mics.data());
        ASSERT_NE (table, nullptr) << mics.getError();
        // 900 ms leaves the tool time to start and read its clock while the stamps are still in
        // the future.
        const uint32_t ahead = tv::nowMs() + 900;
        table->micTime[5] = ahead;
        table->micSeen[5] = ahead;
        table->amxTime = ahead;
    }

    const auto shown = runTool ({ "/usr/bin/env", "TMPDIR=" + tmp.getFullPathName(), ORELLIN_TABLES_PATH, "show" });
    EXPECT_EQ (shown.exitCode, 0) << shown.output;
    EXPECT_FALSE (shown.output.contains ("(no fresh microphone)")) << "a fresh slot counts as fresh\n" << shown.output;
    // An age taken as now - stamp in unsigned 32 bits would wrap: 900 ms ahead becomes 4294966396,
    // which begins with these digits. The age must be held at 0 instead.
    EXPECT_FALSE (shown.output.contains ("42949")) << shown.output;
    EXPECT_TRUE (shown.output.contains ("last step 0 ms ago")) << shown.output;
}

// One command line for the tool: the arguments after its path, the exit code, and a piece of text
// that its combined output must contain.
struct ArgumentCase
{
    juce::StringArray args;
    int exitCode;
    const char* expected;
};

class TablesToolArguments : public ::testing::TestWithParam<ArgumentCase>
{
};

TEST_P (TablesToolArguments, ClearAnswersForEveryCommandLine)
{
    const auto& c = GetParam();
    // The tool's path comes first, so an empty args list still runs it, with no command at all.
    juce::StringArray args { ORELLIN_TABLES_PATH };
    args.addArray (c.args);
    const auto run = runTool (args);
    EXPECT_EQ (run.exitCode, c.exitCode) << c.args.joinIntoString (" ");
    EXPECT_TRUE (run.output.contains (c.expected)) << c.args.joinIntoString (" ") << "\n" << run.output;
}

// Asking for help exits with 0, while a command line that cannot be used exits with 2 and names
// the trouble. The bad values quote the user's own word, and an interval of 10 is a valid number
// but below the minimum of 50.
INSTANTIATE_TEST_SUITE_P (
    CommandLines,
    TablesToolArguments,
    ::testing::Values (ArgumentCase { { "--help" }, 0, "usage: orellin-tables show" },
                       ArgumentCase { {}, 2, "no command given" },
                       ArgumentCase { { "shwo" }, 2, "unknown argument \"shwo\"" },
                       ArgumentCase { { "show", "--interval" }, 2, "--interval needs a value" },
                       ArgumentCase { { "show", "--watch", "--interval", "fast" }, 2, "not \"fast\"" },
                       ArgumentCase { { "show", "--interval", "10" }, 2, "from 50" }));
} // namespace

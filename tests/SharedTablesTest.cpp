#include "ShareFixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using tv::MappedTable;
using Access = MappedTable::Access;

juce::MemoryBlock contents (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}

bool allZero (const juce::MemoryBlock& block)
{
    for (size_t i = 0; i < block.getSize(); ++i)
        if (block[i] != 0)
            return false;
    return true;
}

TEST (SharedTables, AStampJustAheadOfTheClockIsNewAndAnOlderOneKeepsItsAge)
{
    struct Case
    {
        uint32_t now, stamp, age;
    };
    for (const auto& c : { Case { 5000, 5000, 0 },
                           Case { 5000, 4600, 400 },
                           Case { 5000, 5700, 0 },                 // stored after our clock reading
                           Case { 5000, 0, 5000 },                 // never stamped
                           Case { 10, 0xfffffff0u, 26 },           // the counter wrapped in between
                           Case { 0xfffffff0u, 200, 0 },           // ahead across the wrap
                           Case { 5000, 90000000, 4204972296u } }) // far ahead is a stale stamp
        EXPECT_EQ (tv::ageMs (c.now, c.stamp), c.age) << c.now << " " << c.stamp;
}

TEST (SharedTables, HoldersCreateBothFilesAtTheirSizesInAPrivateDirectory)
{
    auto* spectra = tv::spectraTable().get();
    auto* mics = tv::micTable().get();
    ASSERT_NE (spectra, nullptr);
    ASSERT_NE (mics, nullptr);

    const auto dir = juce::File (juce::String::fromUTF8 (std::getenv ("TMPDIR"))).getChildFile ("Tessivane");
    EXPECT_EQ (tv::spectraTable().getFile(), dir.getChildFile ("spectra_v2.bin"));
    EXPECT_EQ (dir.getChildFile ("spectra_v2.bin").getSize(), 73348);
    EXPECT_EQ (dir.getChildFile ("mics_v4.bin").getSize(), 1548);

    struct stat info
    {
    };
    ASSERT_EQ (stat (dir.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u) << "other users must not reach the tables";

    // The mapping is the file: a store through it is what another process reads.
    tv::storeShared (mics->amxGeneration, int32_t (0x01020304));
    const auto bytes = contents (dir.getChildFile ("mics_v4.bin"));
    EXPECT_EQ (uint8_t (bytes[1540]), 0x04) << "little-endian at offset 1540";
    EXPECT_EQ (uint8_t (bytes[1543]), 0x01);
    tv::storeShared (mics->amxGeneration, int32_t (0));
}

struct SizeCase
{
    const char* name;
    size_t size;
};

class TableFileSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P (TableFileSize, OtherSizesAreReplacedByZerosAndTheRightSizeIsKept)
{
    const auto [name, size] = GetParam();
    tv::test::ScratchDir scratch;
    const auto file = scratch.dir.getChildFile (name);

    for (const size_t oldSize : { size_t (0), size_t (100), size + 4 })
    {
        file.deleteFile();
        if (oldSize > 0)
        {
            juce::MemoryBlock old (oldSize);
            old.fillWith (0xAB);
            ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
        }
        MappedTable table (scratch.dir, name, size, Access::readWrite);
        ASSERT_NE (table.data(), nullptr) << table.getError();
        EXPECT_EQ (size_t (file.getSize()), size) << "old size " << oldSize;
        EXPECT_TRUE (allZero (contents (file))) << "old size " << oldSize;
    }

    // A file of the right size is used with whatever its last users left in it.
    {
        MappedTable table (scratch.dir, name, size, Access::readWrite);
        static_cast<uint8_t*> (table.data())[8] = 42;
    }
    MappedTable again (scratch.dir, name, size, Access::readWrite);
    ASSERT_NE (again.data(), nullptr);
    EXPECT_EQ (static_cast<const uint8_t*> (again.data())[8], 42);
}

INSTANTIATE_TEST_SUITE_P (BothTables,
                          TableFileSize,
                          ::testing::Values (SizeCase { "spectra_v2.bin", 73348 }, SizeCase { "mics_v4.bin", 1548 }));

TEST (SharedTables, ReadOnlyAccessNeverCreatesOrResizes)
{
    tv::test::ScratchDir scratch;
    const auto file = scratch.dir.getChildFile ("mics_v4.bin");

    MappedTable missing (scratch.dir, "mics_v4.bin", 1548, Access::readOnly);
    EXPECT_EQ (missing.data(), nullptr);
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (file.replaceWithText ("old"));
    MappedTable wrongSize (scratch.dir, "mics_v4.bin", 1548, Access::readOnly);
    EXPECT_EQ (wrongSize.data(), nullptr);
    EXPECT_TRUE (wrongSize.getError().contains ("3 bytes")) << wrongSize.getError();
    EXPECT_EQ (file.loadFileAsString(), "old");
}

TEST (SharedTables, LinkedDirectoriesAndFilesAreRefusedAndLeftAlone)
{
    tv::test::ScratchDir scratch;
    const auto real = scratch.dir.getChildFile ("real");
    ASSERT_TRUE (real.createDirectory());
    const auto victim = real.getChildFile ("victim.bin");
    ASSERT_TRUE (victim.replaceWithText ("precious"));

    // A link in place of the directory.
    const auto linkedDir = scratch.dir.getChildFile ("Tessivane");
    ASSERT_EQ (symlink (real.getFullPathName().toRawUTF8(), linkedDir.getFullPathName().toRawUTF8()), 0);
    MappedTable viaDir (linkedDir, "mics_v4.bin", 1548, Access::readWrite);
    EXPECT_EQ (viaDir.data(), nullptr);
    EXPECT_TRUE (viaDir.getError().contains ("symbolic link")) << viaDir.getError();
    EXPECT_FALSE (real.getChildFile ("mics_v4.bin").exists());

    // A link in place of the table file: not followed, so the target keeps its content.
    ASSERT_EQ (
        symlink (victim.getFullPathName().toRawUTF8(), real.getChildFile ("mics_v4.bin").getFullPathName().toRawUTF8()),
        0);
    MappedTable viaFile (real, "mics_v4.bin", 1548, Access::readWrite);
    EXPECT_EQ (viaFile.data(), nullptr);
    EXPECT_TRUE (viaFile.getError().contains ("symbolic link")) << viaFile.getError();
    EXPECT_EQ (victim.loadFileAsString(), "precious");
}

TEST (SharedTables, DirectoriesAndFilesOfAnotherUserAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";

    tv::test::ScratchDir scratch;
    const auto dir = scratch.dir.getChildFile ("Tessivane");
    ASSERT_TRUE (dir.createDirectory());
    const uid_t stranger = 54321;

    const auto file = dir.getChildFile ("spectra_v2.bin");
    ASSERT_TRUE (file.replaceWithText ("theirs"));
    ASSERT_EQ (chown (file.getFullPathName().toRawUTF8(), stranger, stranger), 0);
    MappedTable foreignFile (dir, "spectra_v2.bin", 73348, Access::readWrite);
    EXPECT_EQ (foreignFile.data(), nullptr);
    EXPECT_EQ (file.loadFileAsString(), "theirs") << "a foreign file is neither resized nor zeroed";

    ASSERT_EQ (chown (dir.getFullPathName().toRawUTF8(), stranger, stranger), 0);
    MappedTable foreignDir (dir, "mics_v4.bin", 1548, Access::readWrite);
    EXPECT_EQ (foreignDir.data(), nullptr);
    EXPECT_TRUE (foreignDir.getError().contains ("another user")) << foreignDir.getError();
    EXPECT_FALSE (dir.getChildFile ("mics_v4.bin").exists());
}

struct PrintCase
{
    std::vector<float> samples;
    uint32_t expected;
    const char* what;
};

class Fingerprint : public ::testing::TestWithParam<PrintCase>
{
};

TEST_P (Fingerprint, KnownValues)
{
    const auto& c = GetParam();
    EXPECT_EQ (tv::audioFingerprint (c.samples.data(), int (c.samples.size())), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P (
    Blocks,
    Fingerprint,
    ::testing::Values (PrintCase { { 1.0f }, 1240897082u, "one sample of 1.0" },
                       PrintCase { { 1.0f, 0.0f }, 3509648093u, "1.0 then 0.0" },
                       PrintCase { {}, 0u, "no samples" },
                       PrintCase { std::vector<float> (480, 2.9e-8f), 0u, "every sample at or below 2^-25 is silence" },
                       PrintCase { std::vector<float> (480, -0.0f), 0u, "negative zeros are silence" }));

TEST (Fingerprint, VisitsEveryNthSampleOfTheBlock)
{
    juce::Random random (7);
    std::vector<float> block (48);
    for (auto& x : block)
        x = random.nextFloat() - 0.5f;
    const uint32_t base = tv::audioFingerprint (block.data(), 48);
    ASSERT_NE (base, 0u);

    auto changed = block;
    changed[1] += 0.25f; // 48 samples: step 2, odd samples are not visited
    EXPECT_EQ (tv::audioFingerprint (changed.data(), 48), base);
    changed = block;
    changed[46] += 0.25f;
    EXPECT_NE (tv::audioFingerprint (changed.data(), 48), base);

    // 40 samples: step 1, every sample counts.
    const uint32_t forty = tv::audioFingerprint (block.data(), 40);
    changed = block;
    changed[39] += 0.25f;
    EXPECT_NE (tv::audioFingerprint (changed.data(), 40), forty);

    // The length is part of the print: the same visited samples in a longer block differ.
    EXPECT_NE (tv::audioFingerprint (block.data(), 47), tv::audioFingerprint (block.data(), 46));
}
} // namespace

namespace
{
// A table file that someone replaced with another kind of object, in a fresh Tessivane folder.
struct PlantedTable : tv::test::ScratchDir
{
    juce::File tables = dir.getChildFile ("Tessivane");
    juce::File file = tables.getChildFile ("mics_v4.bin");
    PlantedTable() { tables.createDirectory(); }
};

TEST (SharedTables, AHardLinkPlantedAsATableIsRefusedAndItsTargetKept)
{
    PlantedTable planted;
    const auto victim = planted.dir.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("precious"));
    ASSERT_EQ (link (victim.getFullPathName().toRawUTF8(), planted.file.getFullPathName().toRawUTF8()), 0);

    for (const auto access : { Access::readWrite, Access::readOnly })
    {
        MappedTable table (planted.tables, "mics_v4.bin", 1548, access);
        EXPECT_EQ (table.data(), nullptr);
        EXPECT_TRUE (table.getError().contains ("2 hard links")) << table.getError();
    }
    EXPECT_EQ (victim.loadFileAsString(), "precious");
}

TEST (SharedTables, AFifoPlantedAsATableIsRefusedWithoutBlocking)
{
    PlantedTable planted;
    ASSERT_EQ (mkfifo (planted.file.getFullPathName().toRawUTF8(), 0600), 0);
    // Without a writer, a blocking open for reading would wait forever.
    for (const auto access : { Access::readOnly, Access::readWrite })
    {
        MappedTable table (planted.tables, "mics_v4.bin", 1548, access);
        EXPECT_EQ (table.data(), nullptr);
        EXPECT_TRUE (table.getError().contains ("not a regular file")) << table.getError();
    }
}

TEST (SharedTables, AFolderOthersCanWriteIsMadeOwnerOnlyByInstancesAndRefusedByReaders)
{
    PlantedTable planted;
    const auto mode = [&]
    {
        struct stat info
        {
        };
        stat (planted.tables.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 0777;
    };
    ASSERT_EQ (chmod (planted.tables.getFullPathName().toRawUTF8(), 0777), 0);

    MappedTable reader (planted.tables, "mics_v4.bin", 1548, Access::readOnly);
    EXPECT_EQ (reader.data(), nullptr);
    EXPECT_TRUE (reader.getError().contains ("writable by other users")) << reader.getError();
    EXPECT_EQ (mode(), 0777u) << "a reader changes nothing";

    MappedTable instance (planted.tables, "mics_v4.bin", 1548, Access::readWrite);
    EXPECT_NE (instance.data(), nullptr) << instance.getError();
    EXPECT_EQ (mode(), 0700u);
}

void truncateFile (const juce::File& file) { ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), 0), 0); }

// Another program truncates the file under the mapping: the next access would raise SIGBUS.
TEST (SharedTables, ATruncatedTableTurnsIntoZerosAndIsMappedAgain)
{
    tv::test::ScratchDir scratch;
    MappedTable table (scratch.dir, "mics_v4.bin", 1548, Access::readWrite);
    auto* mics = static_cast<tv::MicTable*> (table.data());
    ASSERT_NE (mics, nullptr);
    tv::storeShared (mics->amxGeneration, int32_t (5));
    EXPECT_FALSE (table.isBroken());

    truncateFile (table.getFile());
    EXPECT_EQ (tv::loadShared (mics->amxGeneration), 0) << "the access completes, reading zeros";
    EXPECT_TRUE (table.isBroken());
    tv::storeShared (mics->amxOn, int32_t (1)); // writes complete too

    ASSERT_TRUE (table.remap()) << table.getError();
    EXPECT_EQ (table.data(), mics) << "pointers into the table stay valid";
    EXPECT_FALSE (table.isBroken());
    EXPECT_EQ (table.getFile().getSize(), 1548);
    tv::storeShared (mics->amxGeneration, int32_t (0x01020304));
    EXPECT_EQ (uint8_t (contents (table.getFile())[1540]), 0x04) << "shared with the file again";
}

TEST (SharedTables, TheProcessTablesDropAndReopenATruncatedFile)
{
    auto& holder = tv::micTable();
    auto* mics = holder.get();
    ASSERT_NE (mics, nullptr);

    truncateFile (holder.getFile());
    EXPECT_EQ (tv::loadShared (mics->amxTime), 0u);
    EXPECT_EQ (holder.get(), nullptr) << "users see no table while it is broken";

    // Reopening is tried at most once a second.
    bool reopened = false;
    for (int i = 0; i < 40 && !reopened; ++i)
    {
        holder.reopenIfBroken();
        reopened = holder.get() != nullptr;
        if (!reopened)
            juce::Thread::sleep (50);
    }
    ASSERT_TRUE (reopened);
    EXPECT_EQ (holder.get(), mics);
    EXPECT_EQ (holder.getFile().getSize(), 1548);
}

TEST (SharedTablesDeathTest, ABusErrorOutsideOurMappingsStillEndsTheProcess)
{
    tv::test::ScratchDir scratch;
    const auto file = scratch.dir.getChildFile ("other.bin");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 8192)));
    EXPECT_EXIT (
        {
            tv::micTable(); // our handler is installed
            const int fd = open (file.getFullPathName().toRawUTF8(), O_RDWR);
            auto* bytes = static_cast<volatile char*> (mmap (nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
            ftruncate (fd, 0);
            std::exit (bytes[100]);
        },
        // Killed by the signal, or by a sanitizer's own handler; never completing the read (0 or 'x').
        [] (int status) { return !WIFEXITED (status) || (WEXITSTATUS (status) != 0 && WEXITSTATUS (status) != 'x'); },
        "");
}
} // namespace

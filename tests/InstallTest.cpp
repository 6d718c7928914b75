// The install, the uninstall and the Debian package, as a user runs them: tools/install.sh into a
// scratch prefix or a scratch home folder, cpack and dpkg into a scratch root, and what is installed
// then loaded and run from where it landed.
#include "HostFixture.h"
#include "Preset.h"
#include "ToolFiles.h"

namespace
{
using tv::test::runTool;
using tv::test::ToolRun;

// The two layouts: folders relative to the prefix, or to the home folder.
struct Layout
{
    const char* name;
    bool user;
    // Relative paths with no slash at either end, since they are both joined with "/" into lists
    // of files and looked up below a root folder.
    const char *bin, *vst3, *lv2, *share, *vst3Presets;
};

// The Debian package uses this layout too, with "usr/" put before each path.
const Layout kStandard { "Standard", false, "bin", "lib/vst3", "lib/lv2", "share", "share/vst3/presets" };
const Layout kUser { "User", true, ".local/bin", ".vst3", ".lv2", ".local/share", ".vst3/presets" };

// The build passes these paths in as macros. They point at the built bundles, and an installed
// copy keeps just the bundle folder's own name.
const juce::StringArray kVst3Bundles { ORELLIN_VST3_PATH, ORELLIN_AUTOMIX_VST3_PATH, ORELLIN_VIEWER_VST3_PATH };
const juce::StringArray kLv2Bundles { ORELLIN_LV2_PATH,
                                      ORELLIN_LV2_MONO_PATH,
                                      ORELLIN_AUTOMIX_LV2_PATH,
                                      ORELLIN_AUTOMIX_LV2_MONO_PATH,
                                      ORELLIN_VIEWER_LV2_PATH };

// Every built bundle whole, the presets, the applications and tools with their manual pages, the
// desktop entries and their icon; the package's documents only in the standard layout.
juce::StringArray expectedFiles (const Layout& layout)
{
    juce::StringArray files;
    // The list is read from the built bundle on disk, so a file added to a bundle is expected
    // without a change here. A file Contents/x in "TV Orellin.vst3" becomes "lib/vst3/TV
    // Orellin.vst3/Contents/x" in the standard layout. Folders aren't listed, only the files in
    // them.
    const auto bundles = [&] (const juce::StringArray& paths, const juce::String& folder)
    {
        for (const auto& path : paths)
        {
            const juce::File bundle (path);
            for (const auto& f : bundle.findChildFiles (juce::File::findFiles, true, "*"))
                files.add (folder + "/" + bundle.getFileName() + "/" + f.getRelativePathFrom (bundle));
        }
    };
    bundles (kVst3Bundles, layout.vst3);
    bundles (kLv2Bundles, layout.lv2);
    for (const auto& preset : tv::render::factoryPresets())
        files.add (juce::String (layout.vst3Presets) + "/TV/TV Orellin/" + preset.label + ".vstpreset");
    for (const auto* program :
         { "tv-orellin", "orellin-render", "orellin-tables", "orellin-quality", "orellin-viewer" })
    {
        files.add (juce::String (layout.bin) + "/" + program);
        files.add (juce::String (layout.share) + "/man/man1/" + program + ".1.gz");
    }
    for (const auto* entry : { "tv-orellin.desktop", "tv-orellin-viewer.desktop" })
        files.add (juce::String (layout.share) + "/applications/" + entry);
    files.add (juce::String (layout.share) + "/icons/hicolor/256x256/apps/tv-orellin.png");
    if (!layout.user)
        for (const auto* doc : { "copyright", "changelog.gz" })
            files.add (juce::String (layout.share) + "/doc/tv-orellin/" + doc);
    // Tests compare this list element by element with what is on disk, so order counts; false
    // makes the sort case-sensitive. A caller that adds paths has to sort again in the same way.
    files.sort (false);
    return files;
}

// Runs the script through env, which sets the two variables for that one process and leaves the
// test's own environment as it is. With { "uninstall" } the command is env HOME=...
// ORELLIN_BUILD_DIR=... bash <script> uninstall. The home folder need not exist beforehand.
ToolRun runInstall (const juce::StringArray& args, const juce::File& home)
{
    juce::StringArray command { "HOME=" + home.getFullPathName(),
                                "ORELLIN_BUILD_DIR=" ORELLIN_BUILD_DIR,
                                "bash",
                                ORELLIN_INSTALL_SCRIPT };
    command.addArray (args);
    return runTool ("env", command, 300000);
}

// A binary that still carries its symbol table was not stripped.
bool stripped (const juce::File& binary)
{
    // A missing .symtab alone would also be true of a file readelf can't read, so the exit code
    // and a .text section are required as well. The dynamic symbols a plug-in exports are in
    // .dynsym, which stripping keeps and this check doesn't match.
    const auto sections = runTool ("readelf", { "-S", "-W", binary.getFullPathName() });
    return sections.exitCode == 0 && sections.output.contains (".text") && !sections.output.contains (".symtab");
}

// What a user does with an installed tree: a host loads the plug-ins from their folders, the tools run,
// and nothing installed still carries its symbols.
void expectUsable (const juce::File& root, const Layout& layout)
{
    // The root is whatever the layout's paths are relative to: the prefix, the home folder, or usr
    // in the unpacked package.
    const auto vst3 = root.getChildFile (layout.vst3).getChildFile ("TV Orellin.vst3");
    const auto lv2 = root.getChildFile (layout.lv2).getChildFile ("TV Orellin.lv2");
    // An LV2 plug-in is identified by its URI; the VST3 entry leaves that field empty.
    for (const auto& bundle : { tv::test::Bundle { tv::test::Format::vst3, vst3.getFullPathName(), {} },
                                tv::test::Bundle { tv::test::Format::lv2, lv2.getFullPathName(), ORELLIN_LV2_URI } })
    {
        // Declared before the plug-in so that it is destroyed after it.
        tv::test::PluginLoader loader (bundle);
        auto plugin = loader.load();
        // A failed ASSERT leaves this helper only: the calling test carries on, already marked as
        // failed.
        ASSERT_NE (plugin, nullptr) << bundle.path;
        EXPECT_EQ (plugin->getName(), "TV Orellin") << bundle.path;
    }
    const auto bin = root.getChildFile (layout.bin);
    const auto presets = runTool (bin.getChildFile ("orellin-render").getFullPathName(), { "--list-presets" });
    EXPECT_EQ (presets.exitCode, 0) << presets.output;
    EXPECT_TRUE (presets.output.contains ("Lavalier Under Clothing")) << presets.output;

    // The VST3 binary lies deeper in its bundle, so its path relative to the built bundle is
    // reused below the installed one. The LV2 binary is looked up by file name at the top of its
    // bundle.
    for (const auto& binary :
         { bin.getChildFile ("tv-orellin"),
           bin.getChildFile ("orellin-render"),
           vst3.getChildFile (juce::File (ORELLIN_VST3_BINARY).getRelativePathFrom (juce::File (ORELLIN_VST3_PATH))),
           lv2.getChildFile (juce::File (ORELLIN_LV2_BINARY).getFileName()) })
        EXPECT_TRUE (stripped (binary)) << binary.getFullPathName();
    const auto desktop =
        root.getChildFile (layout.share).getChildFile ("applications/tv-orellin.desktop").loadFileAsString();
    // The newlines on both sides make this match a whole line: "Exec=tv-orellin-viewer" or
    // "TryExec=tv-orellin" would not pass.
    EXPECT_TRUE (desktop.contains ("\nExec=tv-orellin\n")) << desktop;
    EXPECT_TRUE (desktop.contains ("\nIcon=tv-orellin\n")) << desktop;
}

using Install = tv::test::ToolFolderTest;
} // namespace

TEST_F (Install, IntoANewPrefixAndOutAgainLeavesNothingBehind)
{
    // Two new levels, so the uninstall has to remove the parent "opt" as well as the prefix
    // itself.
    const auto prefix = file ("opt/orellin");
    const auto r = runInstall ({ "install", "--prefix", prefix.getFullPathName() }, file ("home"));
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("Installed into " + prefix.getFullPathName())) << r.output;
    EXPECT_EQ (filesUnder (prefix), expectedFiles (kStandard));
    expectUsable (prefix, kStandard);

    // Installing again over the same place keeps one record of it.
    ASSERT_EQ (runInstall ({ "install", "--prefix", prefix.getFullPathName() }, file ("home")).exitCode, 0);

    const auto u = runInstall ({ "uninstall", "--prefix", prefix.getFullPathName() }, file ("home"));
    ASSERT_EQ (u.exitCode, 0) << u.output;
    // Two installs ran, yet the count must be that of one: a file recorded twice would raise it.
    EXPECT_TRUE (u.output.contains ("Removed " + juce::String (expectedFiles (kStandard).size()) + " files"))
        << u.output;
    EXPECT_FALSE (file ("opt").exists()) << filesUnder (dir).joinIntoString ("\n");
    // The scratch home is under this folder too, so a file left there would also show.
    EXPECT_EQ (filesUnder (dir), juce::StringArray());
}

TEST_F (Install, IntoTheUsersFoldersAndOutAgainKeepsWhatTheUserHad)
{
    const auto home = file ("home");
    // One file sits in a folder the install writes into, the other in a foreign bundle beside the
    // installed ones.
    const juce::StringArray own { ".local/bin/my-tool", ".lv2/Other.lv2/manifest.ttl" };
    for (const auto& path : own)
        ASSERT_TRUE (home.getChildFile (path).create().wasOk());

    const auto r = runInstall ({ "install" }, home);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    auto expected = expectedFiles (kUser);
    expected.addArray (own);
    // The user's paths were appended at the end, and the comparison needs one sorted list.
    expected.sort (false);
    EXPECT_EQ (filesUnder (home), expected);
    expectUsable (home, kUser);

    // A preset the user saved beside the factory ones outlives the uninstall, and so does its folder.
    const juce::String saved = ".vst3/presets/TV/TV Orellin/My Lav.vstpreset";
    // Written after the install, so the install can't have recorded it; the factory presets have
    // already made its folder.
    ASSERT_TRUE (home.getChildFile (saved).replaceWithText ("mine"));
    const auto u = runInstall ({ "uninstall" }, home);
    ASSERT_EQ (u.exitCode, 0) << u.output;
    auto left = own;
    left.add (saved);
    left.sort (false);
    EXPECT_EQ (filesUnder (home), left);
    // The file lists can't show an empty folder left behind, so two folders that the install
    // created are checked directly.
    EXPECT_FALSE (home.getChildFile (".local/share/applications").exists());
    EXPECT_FALSE (home.getChildFile (".vst3/TV Orellin.vst3").exists());
}

TEST_F (Install, WrongRequestsAreRefusedInOneLineAndChangeNothing)
{
    struct Case
    {
        juce::StringArray args;
        // 1 is for a well-formed request with nothing to remove, 2 for a request refused as it
        // stands.
        int exitCode;
        const char* says;
    };
    // Only a path: nothing creates it, so its absence at the end shows that no case did.
    const auto never = file ("never").getFullPathName();
    const Case cases[] = {
        { { "uninstall", "--prefix", never }, 1, "has installed nothing into" },
        { { "uninstall" }, 1, "has installed nothing into" },
        { { "install", "--prefix" }, 2, "usage:" },
        { { "install", "--prefix", "" }, 2, "usage:" },
        { { "install", "--destdir", never }, 2, "usage:" },
        { { "remove" }, 2, "usage:" },
        { {}, 2, "usage:" },
        { { "install", "--prefix", "/" }, 2, "refusing /" },
    };
    // EXPECT rather than ASSERT in the loop lets the remaining cases run after one fails. An empty
    // prefix reaches the script as an argument of its own, unlike the case where the value is
    // missing.
    for (const auto& c : cases)
    {
        const auto r = runInstall (c.args, file ("home"));
        EXPECT_EQ (r.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << c.args.joinIntoString (" ") << "\n" << r.output;
    }
    EXPECT_FALSE (file ("never").exists());
    // The home folder was never created either, so even a stray record or empty folder in it would
    // fail here.
    EXPECT_FALSE (file ("home").exists());
}

TEST_F (Install, TheDebianPackageInstallsTheStandardLayoutUnderUsrAndPassesLintian)
{
    // cpack installs through the build folder's install script, as tools/install.sh does: one at a time.
    ASSERT_TRUE (juce::File (ORELLIN_BUILD_DIR "/installed").createDirectory().wasOk());
    // flock waits for the lock, holds it while cpack runs and lets go when it ends. It can create
    // the lock file but not the folder, hence the step before. -B sends the package to the scratch
    // folder.
    const auto made = runTool ("flock",
                               { ORELLIN_BUILD_DIR "/installed/.lock",
                                 "cpack",
                                 "--config",
                                 ORELLIN_BUILD_DIR "/CPackConfig.cmake",
                                 "-G",
                                 "DEB",
                                 "-B",
                                 dir.getFullPathName() },
                               600000);
    ASSERT_EQ (made.exitCode, 0) << made.output;
    // The star stands for the architecture. The search isn't recursive, so cpack's working folders
    // below are left out and exactly one package must match.
    const auto debs = dir.findChildFiles (juce::File::findFiles, false, "tv-orellin_" ORELLIN_VERSION "_*.deb");
    ASSERT_EQ (debs.size(), 1) << made.output;
    const auto deb = debs[0].getFullPathName();

    // dpkg-deb prints the value with a newline, which trim removes so that exact comparisons work.
    const auto field = [&] (const char* name) { return runTool ("dpkg-deb", { "-f", deb, name }).output.trim(); };
    EXPECT_EQ (field ("Package"), "tv-orellin");
    EXPECT_EQ (field ("Version"), ORELLIN_VERSION);
    EXPECT_EQ (field ("Section"), "sound");
    // Entries can carry version limits, so each library is looked for by name within the whole
    // field.
    const auto depends = field ("Depends");
    for (const auto* library : { "libc6", "libstdc++6", "libfftw3-single3", "libebur128-1", "libfreetype6" })
        EXPECT_TRUE (depends.contains (library)) << depends;

    const auto root = file ("root");
    // -x only unpacks: it needs no root rights, runs no package scripts and leaves the system's
    // package database alone.
    const auto extracted = runTool ("dpkg-deb", { "-x", deb, root.getFullPathName() });
    ASSERT_EQ (extracted.exitCode, 0) << extracted.output;
    juce::StringArray expected;
    for (const auto& path : expectedFiles (kStandard))
        expected.add ("usr/" + path);
    // The same "usr/" before every path keeps the sorted order, so no new sort is needed. A file
    // outside usr would fail here.
    EXPECT_EQ (filesUnder (root), expected);
    expectUsable (root.getChildFile ("usr"), kStandard);
    const auto params = runTool (root.getChildFile ("usr/bin/orellin-render").getFullPathName(), { "--list-params" });
    EXPECT_EQ (params.exitCode, 0) << params.output;
    // Counts the lines printed, so the number must change along with the tool's parameter list.
    EXPECT_EQ (juce::StringArray::fromLines (params.output.trim()).size(), 140) << params.output;

    const auto lintian = tv::test::findProgram ("lintian");
    // A missing lintian fails the test instead of skipping it.
    ASSERT_NE (lintian, juce::File()) << "lintian is not installed (tools/build.sh test installs it)";
    const auto checked = runTool (lintian.getFullPathName(), { "--fail-on", "error", deb }, 600000);
    EXPECT_EQ (checked.exitCode, 0) << checked.output;
    // Error lines start with "E: ". The first line of the output has no newline before it, so it
    // needs the second check; warnings are let through.
    EXPECT_FALSE (checked.output.contains ("\nE: ") || checked.output.startsWith ("E: ")) << checked.output;
}

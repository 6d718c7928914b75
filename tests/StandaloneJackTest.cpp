// The Standalone application on a JACK server, as a user starts it: a dummy JACK server of the test's
// own, the application under an X server of its own with JACK chosen in its settings, and the
// server's list of ports read back.
#include "ToolFiles.h"

namespace
{
// Starts the server, waits for it, starts the application and lists the ports once it has joined (or
// after 20 s); everything it started stops with it.
constexpr const char* kScenario = R"script(
set -u
app=0
trap '[ $app = 0 ] || kill -- -$app 2>/dev/null; kill $server 2>/dev/null; wait' EXIT
jackd --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
server=$!
jack_wait -w -t 10 >/dev/null || { echo "no JACK server came up"; exit 3; }
# A session of its own, so that the X server and the application stop with the script.
setsid xvfb-run -a -s "-screen 0 1280x1024x24" "$1" >/dev/null 2>&1 &
app=$!
for i in $(seq 100); do
  ports=$(jack_lsp 2>/dev/null)
  [ "$(printf '%s\n' "$ports" | grep -vc '^system:')" -ge 4 ] && break
  sleep 0.2
done
printf '%s\n' "$ports"
)script";

// What the Standalone stores of its audio settings: JACK, to and from the server's own ports.
constexpr const char* kJackSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
)";

using StandaloneJack = tv::test::ToolFolderTest;
} // namespace

TEST_F (StandaloneJack, ItsClientCarriesTheProductsName)
{
    for (const auto* program : { "jackd", "jack_wait", "jack_lsp", "xvfb-run" })
        ASSERT_NE (tv::test::findProgram (program), juce::File())
            << program << " is not installed (tools/build.sh test installs it)";
    const auto home = file ("home");
    ASSERT_TRUE (home.getChildFile (".config/TV Orellin.settings").create().wasOk());
    ASSERT_TRUE (home.getChildFile (".config/TV Orellin.settings").replaceWithText (kJackSettings));

    const auto server = "orellin-test-" + juce::String (::getpid());
    const auto run = tv::test::runTool ("env",
                                        { "HOME=" + home.getFullPathName(),
                                          "JACK_DEFAULT_SERVER=" + server,
                                          "JACK_NO_AUDIO_RESERVATION=1",
                                          "bash",
                                          "-c",
                                          kScenario,
                                          "scenario",
                                          ORELLIN_STANDALONE_PATH },
                                        120000);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (const auto* port : { "TV Orellin:in_1", "TV Orellin:in_2", "TV Orellin:out_1", "TV Orellin:out_2" })
        EXPECT_TRUE (run.output.contains (port)) << run.output;
    EXPECT_FALSE (run.output.containsIgnoreCase ("JUCE")) << run.output;
}

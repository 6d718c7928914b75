/*
 * Turns the options' inputs into jobs and renders them in parallel, one Task per open file. The
 * calling thread runs the loop in runJobs: it opens tasks, starts their passes, closes outputs and
 * fills the reports. Pool threads only render instances and step from segment to segment through
 * dispatch. The two sides meet in a task's finished flag: while it is false the workers own the
 * render, and once it is true the calling thread does. A job goes from planJobs through open and
 * startPass, perhaps through further passes, to close, and only close gives the output its final
 * name.
 */
#include "Batch.h"
#include "PartFile.h"
#include "Report.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <set>

namespace tv::render
{
namespace
{
// Open files hold their instances' state; past this many a further file waits for a free slot,
// which keeps memory bounded whatever the number of files.
constexpr int kMaxOpenInstances = 32;

bool isAudioFile (const juce::File& file)
{
    return file.hasFileExtension ("wav;wave;bwf;rf64;aif;aiff;aifc") && !file.getFileName().startsWithChar ('.');
}

// Also through a symbolic or hard link.
bool sameFile (const juce::File& a, const juce::File& b)
{
    // Equal paths match even when no file exists yet. Otherwise both must exist, and device and
    // inode number together identify the file behind a link.
    if (a == b)
        return true;
    struct stat sa
    {
    }, sb {};
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// H:MM:SS.s or M:SS.s, rounded to the tenth as a whole (59.97 s is 1:00.0).
juce::String duration (double seconds)
{
    // 3725.04 s gives 37250 tenths and 3725 whole seconds, so "1:02:05.0".
    const auto tenths = static_cast<juce::int64> (std::llround (seconds * 10.0));
    const auto whole = tenths / 10;
    return (whole >= 3600 ? juce::String (whole / 3600) + ":" + juce::String ((whole / 60) % 60).paddedLeft ('0', 2)
                          : juce::String (whole / 60))
           + ":" + juce::String (whole % 60).paddedLeft ('0', 2) + "." + juce::String (tenths % 10);
}

// An open file. It refers to its job, so the list of jobs must outlive it, and its atomics keep it
// from being moved, so it is held by pointer.
struct Task
{
    // The weight is the input's size in bytes, at least 1 so that an empty or unreadable file
    // still moves the progress.
    Task (const Job& j, size_t i) : job (j), index (i), weight (std::max<juce::int64> (1, j.input.getSize())) {}

    const Job& job;
    const size_t index;
    const juce::int64 weight;
    // Members are destroyed in reverse order, so render goes before the output and input it was
    // given by reference.
    std::unique_ptr<AudioInput> input;
    SampleFormat format; // of the output
    std::unique_ptr<PartFile> part;
    std::unique_ptr<AudioOutput> output;
    std::unique_ptr<ChannelRender> render;
    std::unique_ptr<Delivery> delivery; // its loudness, and its level with a target
    int pass = 0;                       // 1: the second of two passes
    std::atomic<int> pending { 0 };
    // Set when a pass ends, by its last segment or by an error, and cleared before the next pass
    // starts.
    std::atomic<bool> finished { false };
    double startMs = juce::Time::getMillisecondCounterHiRes();

    bool measuring() const { return delivery != nullptr && delivery->twoPasses() && pass == 0; }
    double progress() const
    {
        if (delivery == nullptr || !delivery->twoPasses())
            return render->progress();
        return (std::min (pass, 1) + render->progress()) / 2.0; // a correcting pass redoes the second half
    }
};

// Sets up the task's current pass: the instances, the output and the render.
std::optional<juce::String> startPass (Task& t, const Options& options, const InstanceSetup& setup)
{
    const auto name = quoted (t.job.input.getFullPathName());
    const auto outName = quoted (t.job.output.getFullPathName());
    auto& input = *t.input;
    // The earlier render still refers to the earlier output, so it goes before that output is
    // replaced.
    t.render.reset();

    ChannelPlan plan;
    if (auto failed = planChannels (options, setup, input.channels, input.rate, plan))
        return name + " " + *failed;
    if (setup.matchReference || options.matchChannel >= 0)
        if (auto failed = MatchRender::attach (plan, input, setup.matchReference, options.matchChannel))
            return name + " " + *failed;
    if (t.delivery != nullptr && t.pass == 0)
        t.delivery->attach (plan);

    auto renderFormat = t.format;
    if (t.measuring())
    {
        // No file is opened in the measuring pass, so t.part stays null until the pass that
        // writes.
        t.output = t.delivery->measuringSink();
        renderFormat = SampleFormat { 32, true };
    }
    else
    {
        // Written next to the target and moved into place only when complete: a failed or stopped
        // render leaves neither a partial file nor a damaged earlier output.
        juce::String error;
        std::unique_ptr<AudioOutput> file;
        t.part = std::make_unique<PartFile> (t.job.output);
        // AIFF needs batch mode, an input that is not WAV and an AIFF name; anything else is
        // written as WAV, so a WAV stream under an AIFF name stays WAV.
        if (options.batch() && !input.isWav && t.job.output.hasFileExtension ("aif;aiff;aifc"))
            file = createAiffOutput (t.part->getFile(), input, t.format, error);
        else
            file = createWavOutput (t.part->getFile(),
                                    { t.format,
                                      input.channels,
                                      input.rate,
                                      input.frames,
                                      options.forceRf64,
                                      input.wavLayout(),
                                      input.stream() },
                                    error);
        if (file == nullptr)
            return "cannot write " + outName + ": " + error;
        if (t.delivery != nullptr)
        {
            renderFormat = t.delivery->renderFormat (t.format);
            file = t.delivery->wrap (std::move (file), t.format);
        }
        t.output = std::move (file);
    }

    // The plan must be complete here, since prepare creates the instances from it. prepare also
    // reads the first segment, so after success the task can be dispatched at once.
    t.render = std::make_unique<ChannelRender> (std::move (plan), input, *t.output, renderFormat);
    if (auto failed = t.render->prepare())
        return name + ": " + *failed;
    return std::nullopt;
}

std::optional<juce::String> open (Task& t, const Options& options, const InstanceSetup& setup)
{
    const auto name = quoted (t.job.input.getFullPathName());
    const auto outName = quoted (t.job.output.getFullPathName());
    // The refusals run from cheap to costly, and the output folder is made only after the input
    // has been opened, so an unreadable input leaves no new folder behind.
    if (t.job.problem.isNotEmpty())
        return "cannot render " + name + ": " + t.job.problem;

    if (sameFile (t.job.input, t.job.output))
        return "will not overwrite the input " + name;

    juce::String error;
    t.input = openAudioInput (t.job.input, error);
    if (t.input == nullptr)
        return "cannot read " + name + ": " + error;
    auto& input = *t.input;
    if (input.rate < 8000.0 || input.rate > 384000.0)
        return name + " has an unsupported sample rate of " + juce::String (input.rate) + " Hz";

    if (options.batch())
    {
        if (t.job.output.exists() && !options.overwrite)
            return "cannot write " + outName + ": it exists (--overwrite replaces it)";
        if (const auto made = t.job.output.getParentDirectory().createDirectory(); made.failed())
            return "cannot write " + outName + ": cannot create its folder: " + made.getErrorMessage();
    }

    // A single output is 32-bit float; a batch keeps each input's own format unless float output
    // is asked for.
    t.format = options.floatOutput || !options.batch() ? SampleFormat { 32, true } : input.format;
    if (options.measures())
        t.delivery = std::make_unique<Delivery> (options.delivery, input);
    return startPass (t, options, setup);
}

// Completes the output file; the error text, if any.
std::optional<juce::String> close (Task& t)
{
    // Returning here leaves the part uncommitted. It also covers a failed measuring pass, which
    // has no part at all.
    if (t.render->error)
        return quoted (t.job.input.getFullPathName()) + ": " + *t.render->error;
    auto error = t.output->finish();
    // The output object goes before commit, so it no longer has the file in use when that gets its
    // final name.
    t.output.reset();
    if (!error)
        error = t.part->commit();
    if (error)
        return "cannot write " + quoted (t.job.output.getFullPathName()) + ": " + *error;
    return std::nullopt;
}

void reportClipping (const Task& t, const Console& console)
{
    const std::vector<ClipCount>* none = nullptr;
    const std::vector<ClipCount>* chain = &t.render->clips;
    for (const auto* clips : { chain, t.delivery ? &t.delivery->clips() : none })
        for (size_t c = 0; clips != nullptr && c < clips->size(); ++c)
            if (const auto& clip = (*clips)[c]; clip.samples > 0)
                console.print ("clipped " + quoted (t.job.output.getFullPathName()) + " channel " + juce::String (c + 1)
                                   + ": " + juce::String (clip.samples) + " samples, peak "
                                   + juce::String (juce::Decibels::gainToDecibels (clip.peak), 1) + " dBFS",
                               true);
}
void describeInput (const Task& t, FileReport& report)
{
    if (t.input == nullptr)
        return;
    report.channels = t.input->channels;
    report.rate = t.input->rate;
    report.seconds = double (t.input->frames) / t.input->rate;
}

// The line that says what a file became.
juce::String describe (const Task& t)
{
    const auto& in = *t.input;
    const auto format =
        t.format == in.format ? t.format.describe() : t.format.describe() + " (from " + in.format.describe() + ")";
    return "rendered " + quoted (t.job.input.getFullPathName()) + " to " + quoted (t.job.output.getFullPathName())
           + ": " + juce::String (in.channels) + " ch, " + format + ", " + juce::String (in.rate, 0) + " Hz, "
           + duration (double (in.frames) / in.rate) + " with " + juce::String (t.render->numInstances())
           + " instance(s) in " + juce::String ((juce::Time::getMillisecondCounterHiRes() - t.startMs) / 1000.0, 1)
           + " s";
}
} // namespace

std::vector<Job> planJobs (const Options& options)
{
    std::vector<Job> jobs;
    if (!options.batch())
    {
        jobs.push_back ({ options.inputs[0], options.output, {} });
        return jobs;
    }

    for (const auto& input : options.inputs)
    {
        // A file named outright is taken whatever its extension, and even if it is missing; open
        // reports what is wrong with it.
        if (!input.isDirectory())
        {
            jobs.push_back ({ input, options.outDir.getChildFile (input.getFileName()), {} });
            continue;
        }
        auto files =
            input.findChildFiles (juce::File::findFiles, options.recursive, "*", juce::File::FollowSymlinks::no);
        // Sorted so that the order of the run, and which of two clashing files wins below, does
        // not hang on the file system.
        files.sort();
        for (const auto& file : files)
        {
            // The path below the input folder is kept: in/a/b.wav goes to out/a/b.wav. The test
            // for "/." drops files inside hidden folders, and the one on outDir keeps earlier
            // results from being rendered again.
            const auto relative = file.getRelativePathFrom (input);
            if (isAudioFile (file) && !file.isAChildOf (options.outDir) && !relative.startsWithChar ('.')
                && !relative.contains ("/."))
                jobs.push_back ({ file, options.outDir.getChildFile (relative), {} });
        }
    }

    // The first job with an output keeps it and later ones fail: x/take.wav and y/take.wav both
    // map to take.wav, so only the first is rendered. The same file listed twice ends the same
    // way.
    for (size_t i = 0; i < jobs.size(); ++i)
        for (size_t j = 0; j < i && jobs[i].problem.isEmpty(); ++j)
            if (jobs[j].output == jobs[i].output)
                jobs[i].problem = "its output " + quoted (jobs[i].output.getFullPathName()) + " is also that of "
                                  + quoted (jobs[j].input.getFullPathName());
    return jobs;
}

bool isAnInput (const juce::File& file, const std::vector<Job>& jobs)
{
    return std::any_of (jobs.begin(), jobs.end(), [&file] (const Job& job) { return sameFile (job.input, file); });
}

std::optional<juce::String> inputsSkippedAsOutputs (const Options& options)
{
    for (const auto& input : options.inputs)
        if (input.isDirectory() && options.batch())
        {
            if (input == options.outDir)
                return "the output folder " + quoted (input.getFullPathName()) + " is skipped as an input";
            if (input.isAChildOf (options.outDir))
                return quoted (input.getFullPathName()) + " is skipped as an input: it is inside the output folder "
                       + quoted (options.outDir.getFullPathName());
        }
    return std::nullopt;
}

RunResult
    runJobs (const Options& options, const InstanceSetup& setup, const std::vector<Job>& jobs, const Console& console)
{
    std::set<juce::String> folders;
    for (const auto& job : jobs)
        folders.insert (job.output.getParentDirectory().getFullPathName());
    // Done before any task opens, so no partial file of this run can be among those removed.
    int stale = 0;
    for (const auto& folder : folders)
        stale += PartFile::removeStale (juce::File (folder));
    if (stale > 0)
        console.print ("removed " + juce::String (stale) + " partial file(s) of an interrupted run", false);

    const int threads = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
    juce::ThreadPool pool (threads);
    juce::WaitableEvent wake;
    std::atomic<bool> stopping { false };

    // Each instance of a file renders one segment as a pool job; the last to finish writes the
    // segment, reads the next and hands out its jobs again.
    std::function<void (Task&)> dispatch = [&] (Task& t)
    {
        // pending is set before the first job is queued, because a job can finish while the loop
        // still runs. n is a local copy because the task may be finished and erased as soon as the
        // last job is queued.
        const int n = t.render->numInstances();
        t.pending = n;
        for (int i = 0; i < n; ++i)
            pool.addJob (
                [&dispatch, &wake, &stopping, &t, i]
                {
                    if (stopping)
                        return;
                    t.render->runInstance (i);
                    // The decrement gives 0 to exactly one job. By then no other job uses the
                    // render, so it can write and read without a lock.
                    if (--t.pending > 0 || stopping)
                        return;
                    if (t.render->nextSegment())
                        dispatch (t);
                    else
                    {
                        // Nothing may touch t after this line: the calling thread can start its
                        // next pass or erase it at once.
                        t.finished = true;
                        wake.signal();
                    }
                });
    };

    juce::int64 totalWeight = 0, doneWeight = 0;
    for (const auto& job : jobs)
        totalWeight += std::max<juce::int64> (1, job.input.getSize());

    RunResult result;
    result.reports.resize (jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        auto& report = result.reports[i];
        report.input = jobs[i].input;
        report.output = jobs[i].output;
    }
    // A file that could not be rendered, with what is known of it.
    const auto fail = [&result] (Task& t, const juce::String& problem)
    {
        auto& report = result.reports[t.index];
        report.problem = problem;
        describeInput (t, report);
        ++result.failed;
    };
    std::vector<std::unique_ptr<Task>> active;
    size_t next = 0;
    int openInstances = 0;
    const auto stopSignal = [&console] { return console.stopSignal ? console.stopSignal() : 0; };
    // The signal is asked for only while work remains, so one that comes after the last file does
    // not mark the run as stopped.
    while ((next < jobs.size() || !active.empty()) && (result.stoppedBy = stopSignal()) == 0)
    {
        // One file may always open, however many instances it has. The limit is tested before
        // opening, so with 30 instances open a file with 16 more still gets in and the next one
        // waits.
        while (next < jobs.size() && int (active.size()) < threads
               && (active.empty() || openInstances < kMaxOpenInstances) && stopSignal() == 0)
        {
            auto t = std::make_unique<Task> (jobs[next], next);
            ++next;
            if (auto error = open (*t, options, setup))
            {
                console.print (*error, true);
                fail (*t, *error);
                doneWeight += t->weight;
                continue;
            }
            for (const auto& note : t->input->notes)
                console.print (quoted (t->job.input.getFullPathName()) + ": " + note, true);
            openInstances += t->render->numInstances();
            // With nothing left to render there are no jobs that could set the flag, so it is set
            // here.
            if (t->render->progress() >= 1.0)
                t->finished = true;
            else
                dispatch (*t);
            active.push_back (std::move (t));
        }

        // The wait ends after 100 ms even without a finished task, to refresh the progress and
        // look for a stop signal.
        wake.wait (100);
        // Tasks that are still rendering or start another pass stay in the list through continue;
        // the other outcomes fall through to the erase below.
        for (auto it = active.begin(); it != active.end();)
        {
            auto& t = **it;
            if (!t.finished)
            {
                ++it;
                continue;
            }
            if (t.measuring() && !t.render->error)
            {
                // Measured: now the pass that writes the file at its level.
                auto error = t.delivery->planGains();
                if (error)
                    error = quoted (t.job.input.getFullPathName()) + " " + *error;
                else
                {
                    // Both are set before dispatch: cleared later, finished could wipe out the
                    // flag of a pass that is already over.
                    t.pass = 1;
                    t.finished = false;
                    error = startPass (t, options, setup);
                }
                if (!error)
                {
                    dispatch (t);
                    ++it;
                    continue;
                }
                // What the file was is known: the report keeps it.
                t.delivery->complete (result.reports[t.index]);
                result.reports[t.index].after.reset();
                console.print (*error, true);
                fail (t, *error);
            }
            else if (!t.render->error && t.delivery != nullptr && t.delivery->correctGains())
            {
                // The limiter took the level off its target: written again with the gain corrected.
                ++t.pass;
                // correctGains is asked before close, so a version off its target never gets the
                // output's name.
                t.finished = false;
                if (auto error = startPass (t, options, setup))
                {
                    console.print (*error, true);
                    fail (t, *error);
                }
                else
                {
                    dispatch (t);
                    ++it;
                    continue;
                }
            }
            else if (reportClipping (t, console); auto error = close (t))
            {
                console.print (*error, true);
                fail (t, *error);
            }
            else
            {
                ++result.rendered;
                auto& report = result.reports[t.index];
                describeInput (t, report);
                if (t.delivery != nullptr)
                    t.delivery->complete (report);
                if (options.measures())
                {
                    console.print (describe (t) + describeLoudness (report), false);
                    for (const auto& line : describeChannels (report))
                        console.print (line, false);
                }
            }
            openInstances -= t.render->numInstances();
            doneWeight += t.weight;
            it = active.erase (it);
        }

        if (console.progress)
        {
            // Weights 100 and 300, the first done and the second halfway, give (100 + 150) / 400 =
            // 0.625.
            double done = double (doneWeight);
            for (const auto& t : active)
                done += double (t->weight) * t->progress();
            console.progress (done / double (totalWeight));
        }
    }

    // Stopped: no worker may touch a file once its task goes, and with it its partial output.
    stopping = true;
    // Jobs hold references to this function's locals and to the tasks, so it may not return while
    // one runs. Each call drops the waiting jobs and gives the running ones up to a second; the
    // loop repeats until none is left.
    while (pool.getNumJobs() > 0)
        pool.removeAllJobs (false, 1000);
    return result;
}
} // namespace tv::render

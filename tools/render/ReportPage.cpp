/*
 * Writes a folder for a browser: a PNG for each measured file and an index.html that links them by
 * bare file name and carries its style inline, so the folder can be moved as a whole. files() and
 * write() both take their names from picture(), which uses the position in the batch, so reports
 * must come in the order of the jobs for the two to agree. write() makes the folder, then the
 * pictures, and the index last.
 */
#include "ReportPage.h"

#include "HeadlessWindow.h"
#include "Report.h"
#include "ReportPicture.h"
#include "Settings.h"

#include <juce_graphics/juce_graphics.h>

#include <cerrno>
#include <cstring>

namespace tv::render
{
namespace
{
constexpr const char* kStyle = "body{font-family:sans-serif;margin:2em;color:#202124}"
                               "section{margin-bottom:2.5em}h2{font-size:1.1em;margin-bottom:.3em}"
                               "ul{margin:.3em 0;padding-left:1.2em}li{font-family:monospace}"
                               ".problem{color:#c5221f}img{max-width:100%;border:1px solid #dde1e6}";

juce::String entry (const FileReport& r, const juce::String& pictureName)
{
    juce::String html;
    html << "<section>\n<h2>" << escapeHtml (r.input.getFileName()) << "</h2>\n<ul>\n";
    // Every list line passes through here, so file names and problem texts are escaped in one
    // place and callers hand over plain text.
    const auto item = [&html] (const juce::String& text, bool problem = false)
    { html << (problem ? "<li class=\"problem\">" : "<li>") << escapeHtml (text) << "</li>\n"; };
    item ("input: " + r.input.getFullPathName());
    if (r.problem.isNotEmpty())
        item ("not rendered: " + r.problem, true);
    else
        item ("output: " + r.output.getFullPathName());
    if (r.channels > 0)
        item (juce::String (r.channels) + (r.channels == 1 ? " channel, " : " channels, ") + juce::String (r.rate, 0)
              + " Hz, " + juce::String (r.seconds, 1) + " s");
    // Drops the leading separator of the summary text, then makes one list item of each part: in,
    // out and the level stage. A file without input figures gives an empty text and so no items.
    for (const auto& part :
         juce::StringArray::fromTokens (describeLoudness (r).fromFirstOccurrenceOf ("; ", false, false), ";", ""))
        item (part.trim());
    // The summary text leaves the noise floors out, so they get a line of their own.
    if (r.before)
        item ("noise floor: in " + number (r.before->noiseFloor, "LUFS")
              + (r.after ? ", out " + number (r.after->noiseFloor, "LUFS") : juce::String()));
    for (const auto& line : describeChannels (r))
        item (line.trim());
    html << "</ul>\n";
    // The name is relative to index.html. Giving the size lets the browser reserve the space
    // before the picture has loaded.
    if (pictureName.isNotEmpty())
        html << "<a href=\"" << escapeHtml (pictureName) << "\"><img src=\"" << escapeHtml (pictureName)
             << "\" width=\"" << ReportPicture::kWidth << "\" height=\"" << ReportPicture::kHeight << "\" alt=\""
             << escapeHtml (r.input.getFileName()) << "\"></a>\n";
    return html + "</section>\n";
}
} // namespace

juce::String escapeHtml (const juce::String& text)
{
    // The ampersand goes first: replaced later, it would also hit the ones just added and turn
    // "&lt;" into "&amp;lt;".
    return text.replace ("&", "&amp;")
        .replace ("<", "&lt;")
        .replace (">", "&gt;")
        .replace ("\"", "&quot;")
        .replace ("'", "&#39;");
}

ReportPage::ReportPage (const juce::File& f) : folder (f) {}

juce::File ReportPage::picture (size_t index, const juce::File& input) const
{
    juce::String name;
    for (const auto c : input.getFileNameWithoutExtension())
    {
        // The limit of 128 is needed because isLetterOrDigit() also accepts letters outside ASCII.
        const bool safe = (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c)) || c == '-' || c == '_';
        name << (safe ? c : juce::juce_wchar ('_'));
    }
    // The number keeps names apart when two inputs share one or differ only in replaced
    // characters. The first job, "Take 1.wav", gives "001-Take_1.png".
    return folder.getChildFile (juce::String (index + 1).paddedLeft ('0', 3) + "-" + name + ".png");
}

std::vector<juce::File> ReportPage::files (const std::vector<Job>& jobs) const
{
    std::vector<juce::File> all { index() };
    // Lists a picture for each job, even one that later gets none because its input was not
    // measured.
    for (size_t i = 0; i < jobs.size(); ++i)
        all.push_back (picture (i, jobs[i].input));
    return all;
}

std::optional<juce::String> ReportPage::write (const std::vector<FileReport>& reports) const
{
    if (const auto made = folder.createDirectory(); made.failed())
        return "cannot create " + quoted (folder.getFullPathName()) + ": " + made.getErrorMessage();
    juce::String html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>orellin-render "
            "report</title>\n"
         << "<style>" << kStyle << "</style>\n</head>\n<body>\n<h1>orellin-render report</h1>\n<p>"
         << int (reports.size()) << (reports.size() == 1 ? " file" : " files") << "; grey: input, blue: output</p>\n";
    for (size_t i = 0; i < reports.size(); ++i)
    {
        const auto& r = reports[i];
        juce::String pictureName;
        // Without input figures there is nothing to draw, and the empty name makes entry() leave
        // the image out.
        if (r.before)
        {
            const auto file = picture (i, r.input);
            // A failed picture ends the run here, before index.html is touched; pictures already
            // written stay.
            if (auto error = snapshot::writePng (ReportPicture::draw (r), file))
                return error;
            pictureName = file.getFileName();
        }
        html << entry (r, pictureName);
    }
    html << "</body>\n</html>\n";
    if (!index().replaceWithText (html, false, false, "\n"))
        return "cannot write " + quoted (index().getFullPathName()) + ": "
               + juce::String::fromUTF8 (std::strerror (errno));
    return std::nullopt;
}
} // namespace tv::render

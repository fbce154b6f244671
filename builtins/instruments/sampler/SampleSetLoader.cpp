/*
 * Loads a sample map and the audio it names into a new SampleSet, either directly through load or
 * on a background thread through start. Loading parses the map, resolves and checks each region's
 * path, decodes each file once and adds the region to the set; a region that fails adds an error
 * line and the rest go on. A job runs load on its own thread, stores the result under a lock and
 * then calls the finish callback, after which takeResult hands the result over once. Starting
 * again cancels the job before it.
 */
#include "builtins/instruments/sampler/SampleSetLoader.h"

#include "builtins/instruments/sampler/SampleMapParser.h"

#include "core/PatchLimits.h"
#include "platform/PlatformPaths.h"
#include "platform/Timeouts.h"

#include <map>

namespace
{
// What decoding one file gave, kept for the whole load. Failures are kept too, so a broken file is
// tried once but reported for each region that names it.
struct DecodedFile
{
    bool ok = false;
    juce::String reason;
    SampleFileDecoder::Sample sample;
    bool isWavPack = false;
};

// What the sample map names relative to: a drive path ("C:...") is a path of
// another system and names nothing here.
bool isForeignAbsolute (const juce::String& path)
{
    return path.length() > 1 && path[1] == ':';
}

// "sample=" takes the rest of its line, so an opcode written after it ends
// up in the name: a word followed by "=" after a space.
bool endsInAnotherOpcode (const juce::String& sampleName)
{
    // In "kick.wav lovel=10" the word after the space runs up to "=", so this is true. In "my
    // kick.wav" the word stops at the dot, so it is false.
    for (int i = 1; i < sampleName.length(); ++i)
    {
        if (! juce::CharacterFunctions::isWhitespace (sampleName[i - 1]))
            continue;

        auto end = i;

        while (end < sampleName.length() && (juce::CharacterFunctions::isLetterOrDigit (sampleName[end]) || sampleName[end] == '_'))
            ++end;

        if (end > i && end < sampleName.length() && sampleName[end] == '=')
            return true;
    }

    return false;
}

// What the user can do about a missing file that the map's grammar explains.
juce::String missingFileHint (const juce::String& sampleName)
{
    return endsInAnotherOpcode (sampleName) ? juce::String (": \"sample=\" takes the rest of its line, so it comes last on the region's line") : juce::String();
}
} // namespace

// Works out where a sample should be without checking that it exists. It fails only for a drive
// path, and then leaves file untouched.
bool SampleSetLoader::resolveSamplePath (const juce::File& folder, const juce::String& defaultPath, const juce::String& sampleName, juce::File& file)
{
    auto path = sampleName;

    if (! isForeignAbsolute (path) && defaultPath.isNotEmpty())
        path = defaultPath + "/" + path;

    // Tested again after joining, because the default path may itself be a drive path.
    if (isForeignAbsolute (path))
        return false;

    auto current = folder;

    // A ".." climbs one folder, so the outcome can lie outside the starting folder; load checks
    // for that afterwards. Other names are matched without regard to case.
    for (auto& name : PlatformPaths::splitStoredPath (path))
        current = name == ".." ? current.getParentDirectory() : PlatformPaths::findChildIgnoringCase (current, name);

    file = current;
    return true;
}

SampleSetLoader::Result SampleSetLoader::load (const juce::File& folder,
                                               const juce::String& fileName,
                                               const juce::File& containmentRoot,
                                               juce::AudioFormatManager& formats,
                                               const SampleFileDecoder::ShouldStop& shouldStop)
{
    Result result;
    const auto mapFile = PlatformPaths::getNativeChild (folder, fileName);

    if (! mapFile.existsAsFile())
        return result;

    // Checked before reading, so an oversized map is never brought into memory. This is the one
    // early return that gives a reason in openFailure.
    if ((size_t) mapFile.getSize() > PatchLimits::maxSampleMapBytes)
    {
        result.openFailure = "it is larger than " + juce::String ((int) (PatchLimits::maxSampleMapBytes / (1024 * 1024))) + " MB";
        return result;
    }

    juce::MemoryBlock text;

    if (! mapFile.loadFileAsData (text))
        return result;

    result.opened = true;
    // Without a containment root, the map's own folder is the limit.
    const auto root = containmentRoot == juce::File() ? folder : containmentRoot;
    const auto parsed = SampleMapParser::parse (static_cast<const char*> (text.getData()), text.getSize());

    for (auto& error : parsed.errors)
        result.errors << error << " (" << fileName << ")\n";

    auto set = std::make_unique<SampleSet>();
    std::map<juce::String, DecodedFile> decodedFiles;
    long long bytesUsed = 0;

    for (auto& region : parsed.regions)
    {
        // Asked before each region, and handed to the decoders so that a long file can stop as
        // well. A cancelled result carries no set.
        if (shouldStop != nullptr && shouldStop())
        {
            result.cancelled = true;
            return result;
        }

        const auto where = " (" + fileName + ", line " + juce::String (region.lineNumber) + ")";

        // Opcodes on lines of their own belong to no region: a region line
        // without its "sample=" names the map's own folder.
        if (region.sampleName.isEmpty())
        {
            result.errors << "No sample named" << where << ": a region's opcodes, \"sample=\" last, stand on the line of its \"<region>\"\n";
            continue;
        }

        juce::File file;

        if (! resolveSamplePath (folder, region.defaultPath, region.sampleName, file))
        {
            // Rebuilds the path the way resolveSamplePath tried it, so the message shows the
            // default path only where it was applied.
            const auto written = region.defaultPath.isNotEmpty() && ! isForeignAbsolute (region.sampleName) ? region.defaultPath + "/" + region.sampleName : region.sampleName;
            result.errors << "No such file: " << written << where << missingFileHint (region.sampleName) << "\n";
            continue;
        }

        // Needed because ".." in the map can lead out of the root. It comes before the existence
        // test, so a file outside is reported as such whether it exists or not.
        if (! PlatformPaths::isInside (root, file))
        {
            result.errors << "Not inside the sample folder: " << file.getFullPathName() << where << "\n";
            continue;
        }

        auto source = file;
        auto isWavPack = file.getFileExtension().equalsIgnoreCase (".wv");

        // A missing "kick.wav" is replaced by a "kick.wv" beside it, in whatever case that name is
        // written.
        if (! file.existsAsFile())
        {
            const auto wavPackName = file.withFileExtension (".wv").getFileName();
            const auto wavPack = PlatformPaths::findChildIgnoringCase (file.getParentDirectory(), wavPackName);

            if (! wavPack.existsAsFile())
            {
                result.errors << "No such file: " << file.getFullPathName() << where << missingFileHint (region.sampleName) << "\n";
                continue;
            }

            source = wavPack;
            isWavPack = true;
        }

        // A file is decoded once, however many regions name it.
        const auto key = source.getFullPathName();
        // The key is the file really read, so regions naming "kick.wav" and "kick.wv" share one
        // entry when only the latter exists.
        auto cached = decodedFiles.find (key);

        if (cached == decodedFiles.end())
        {
            DecodedFile decoded;
            decoded.isWavPack = isWavPack;
            // What the files decoded so far have left of the set's limit. Regions sharing a file
            // use up its size once.
            const auto budget = PatchLimits::maxSampleSetBytes - bytesUsed;

            decoded.ok = isWavPack ? SampleFileDecoder::decodeWavPackFile (source, budget, shouldStop, decoded.sample, decoded.reason)
                                   : SampleFileDecoder::decodeAudioFile (source, formats, budget, shouldStop, decoded.sample, decoded.reason);

            // A failure without a reason means the decoder was told to stop, so the whole load
            // ends as cancelled and no error is listed.
            if (! decoded.ok && decoded.reason.isEmpty())
            {
                result.cancelled = true;
                return result;
            }

            bytesUsed += (long long) decoded.sample.getNumBytes();
            cached = decodedFiles.emplace (key, std::move (decoded)).first;
        }

        const auto& decoded = cached->second;

        if (! decoded.ok)
        {
            result.errors << "Error loading: " << key << where << ": " << decoded.reason << "\n";
            continue;
        }

        // A copy, as the parsed regions are const. The audio itself is shared through its pointer.
        auto d = region.descriptor;
        d.path = source;
        d.data = decoded.sample.data;
        d.sampleRate = decoded.sample.sampleRate;
        d.channelCount = decoded.sample.channelCount;
        d.frameCount = decoded.sample.frameCount;

        if (decoded.isWavPack)
        {
            // With 1000 frames, a loop end of 5000 becomes 999, while the default of 1 stays and
            // is later read as a fraction.
            d.loopEnd = juce::jmin (d.loopEnd, (float) (d.frameCount - 1));
        }
        else if (decoded.sample.hasMetadata && ! d.isLooping && d.loopStart == 0.0f && d.loopEnd == 0.0f)
        {
            // A region with "trigger=attack" and no loop of its own plays the
            // file's own loop.
            if (decoded.sample.hasLoopStart)
            {
                d.isLooping = true;
                d.loopStart = (float) decoded.sample.loopStart;
            }

            // Without a loop start the region stays unlooped, and addSample then makes no use of
            // this end.
            if (decoded.sample.hasLoopEnd)
                d.loopEnd = (float) decoded.sample.loopEnd;
        }

        set->addSample (d);
        // Added together with the sample, so entry i belongs to sample i of the set even when
        // regions were skipped.
        result.noteNumbers.push_back (d.noteNumber);
    }

    // Comes after the last addSample. Moving the pointer below leaves the set where it is, so the
    // key map stays valid. The set may be empty if no region could be loaded.
    set->buildKeyMap();
    result.set = std::move (set);
    return result;
}

//==============================================================================
SampleSetLoader::~SampleSetLoader()
{
    cancel();
}

void SampleSetLoader::start (const juce::File& newFolder, const juce::String& newFileName, const juce::File& newRoot, std::function<void()> newOnFinished)
{
    // The old job is stopped before its pointer is replaced; a result not yet taken from it is
    // given up.
    cancel();
    job = std::make_unique<Job> (newFolder, newFileName, newRoot, std::move (newOnFinished));
    job->startThread();
}

void SampleSetLoader::cancel()
{
    LeavableThread::stop (job, Timeouts::sampleLoadStopMs.load());
}

// With no job there is nothing to wait for, so this gives true at once.
bool SampleSetLoader::waitUntilFinished (int timeoutMs)
{
    return job == nullptr || job->waitForThreadToExit (timeoutMs);
}

// Null when there is no job, when its result is not there yet, or when it was taken before.
std::unique_ptr<SampleSetLoader::Result> SampleSetLoader::takeResult()
{
    return job != nullptr ? job->takeResult() : nullptr;
}

//==============================================================================
SampleSetLoader::Job::Job (const juce::File& f, const juce::String& name, const juce::File& root, std::function<void()> finished)
    : LeavableThread ("SamplerLoad")
    , folder (f)
    , containmentRoot (root)
    , fileName (name)
    , onFinished (std::move (finished))
{
    // Done in the constructor, so the formats are complete before the thread that uses them
    // starts.
    formats.registerBasicFormats();
}

std::unique_ptr<SampleSetLoader::Result> SampleSetLoader::Job::takeResult()
{
    // Guards against run storing the result on the job's thread at the same moment.
    const std::lock_guard<std::mutex> sl (resultLock);
    return std::move (result);
}

void SampleSetLoader::Job::run()
{
    auto loaded = std::make_unique<Result> (load (folder, fileName, containmentRoot, formats, [this]
                                                  { return threadShouldExit(); }));

    // A cancelled load stores nothing and does not call onFinished.
    if (loaded->cancelled)
        return;

    deliver ([&]
             {
                 {
                     // The inner scope frees the lock before onFinished runs. The callback may
                     // call takeResult, which takes the same non-recursive mutex and would
                     // otherwise deadlock; storing first means it finds the result there.
                     const std::lock_guard<std::mutex> sl (resultLock);
                     result = std::move (loaded);
                 }

                 if (onFinished != nullptr)
                     onFinished(); });
}

/*
 * Puts a named pipe where a file is expected and frees whoever blocks on opening it. Opening it
 * briefly for writing completes the reader's open, and closing it again gives the reader end of
 * file.
 */
#include "StalledPipe.h"

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

StalledPipe::StalledPipe (const juce::File& pipeFile)
    : file (pipeFile)
{
    file.getParentDirectory().createDirectory();
    ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
}

StalledPipe::~StalledPipe()
{
    releaseReaders();
}

bool StalledPipe::exists() const
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

bool StalledPipe::returnsInTime (std::function<void()> call) const
{
    auto done = std::async (std::launch::async, std::move (call));

    if (done.wait_for (std::chrono::seconds (20)) == std::future_status::ready)
        return true;

    // Repeated because call may open the pipe again after being let go. It must finish before this
    // returns, as the future from std::async waits for its thread when destroyed.
    while (done.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
        releaseReaders();

    return false;
}

void StalledPipe::releaseReaders() const
{
    // Opening to write without waiting succeeds only while a reader waits.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

    if (fd >= 0)
        ::close (fd);
}

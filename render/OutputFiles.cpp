/*
 * Writes outputs to hidden temporaries beside their targets and renames them over the targets only
 * after every output has finished writing. resolveOutput follows symlinks and records the device
 * and inode of the target, or of its folder for a new path. checkOutputsApart uses those records
 * to refuse two outputs that are one file, or an output that is an input. PendingOutput owns one
 * temporary, and OutputSet opens them and then commits them all: it finishes writing, checks the
 * targets, then moves. A process-wide registry, guarded by one recursive mutex, lists the live
 * temporaries and made folders, which the thread started by removeTemporariesOnInterrupt deletes
 * on SIGINT or SIGTERM.
 */
#include "OutputFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Render
{
    namespace
    {
        /** Everything an interruption must remove. The lock is held while temporaries are made,
            moved or removed, so the interruption sees each file either registered or not there. */
        struct Cleanup
        {
            std::recursive_mutex lock;
            // Full paths of temporaries created and not yet renamed into place or unlinked.
            std::set<std::string> temporaries;
            // In creation order, parents before children, so removing them in reverse empties each
            // child before its parent.
            std::vector<std::string> folders;
        };

        Cleanup& cleanup()
        {
            static auto* instance = new Cleanup();   // never destroyed: the signal thread may outlive main
            return *instance;
        }

        // "a/b.wav" gives "a", "b.wav" gives "." and "/b.wav" gives "/".
        std::string folderOf (const std::string& path)
        {
            const auto slash = path.find_last_of ('/');
            return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
        }

        // "a/b.wav" gives "b.wav"; a path ending in a slash gives an empty name, which
        // resolveOutput refuses.
        std::string nameOf (const std::string& path)
        {
            const auto slash = path.find_last_of ('/');
            return slash == std::string::npos ? path : path.substr (slash + 1);
        }

        // The final return covers every type not tested above.
        juce::String describeType (mode_t mode)
        {
            if (S_ISDIR (mode))  return "a folder";
            if (S_ISCHR (mode) || S_ISBLK (mode)) return "a device";
            if (S_ISFIFO (mode)) return "a FIFO (named pipe)";
            if (S_ISSOCK (mode)) return "a socket";
            return "not a regular file";
        }

        /** Where a path ends after its symlinks (a link to nothing ends at the path it names). */
        std::optional<std::string> followLinks (const juce::String& option, const juce::File& given, juce::String& error)
        {
            std::string path = given.getFullPathName().toStdString();
            // More than 40 links in a row is reported as a loop, and so is a link whose readlink
            // fails.
            for (int hops = 0; hops < 40; ++hops)
            {
                struct stat info {};
                // A failed lstat, such as on a missing path, ends the walk there, so a dangling
                // link resolves to the path it names.
                if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
                    return path;

                char link[PATH_MAX];
                // readlink writes no terminator, so the string is built from the returned length.
                // A relative target is taken from the link's own folder: "out/x.wav" pointing at
                // "take.wav" becomes "out/take.wav".
                const auto length = ::readlink (path.c_str(), link, sizeof (link) - 1);
                if (length <= 0)
                    break;
                const std::string to (link, (size_t) length);
                path = to[0] == '/' ? to : folderOf (path) + "/" + to;
            }
            error = option + " " + given.getFullPathName() + " is a loop of symlinks";
            return std::nullopt;
        }

        /** True when nothing but a regular file (or nothing) stands at the path. */
        bool isRegularOrMissing (const std::string& path)
        {
            struct stat info {};
            // Uses lstat, so a symlink now at the path fails. Any lstat error other than ENOENT,
            // such as EACCES, also counts as false.
            return ::lstat (path.c_str(), &info) != 0 ? errno == ENOENT : S_ISREG (info.st_mode);
        }
    }

    //==============================================================================
    bool OutputPath::sameFileAs (const OutputPath& other) const
    {
        // If either path exists, they match only when both exist with the same device and inode,
        // so an existing file never matches a new path.
        if (exists || other.exists)
            return exists && other.exists && device == other.device && inode == other.inode;
        // Two new paths match when their folders are the same directory by identity, so different
        // spellings of one folder agree, and their names are equal.
        return folderDevice == other.folderDevice && folderInode == other.folderInode
            && target.getFileName() == other.target.getFileName();
    }

    std::optional<OutputPath> resolveOutput (const juce::String& option, const juce::File& given, juce::String& error)
    {
        const auto end = followLinks (option, given, error);
        if (! end)
            return std::nullopt;

        OutputPath result { option, given, {} };
        struct stat info {};
        if (::lstat (end->c_str(), &info) == 0)
        {
            if (! S_ISREG (info.st_mode))
            {
                error = option + " " + given.getFullPathName() + " is " + describeType (info.st_mode)
                      + ", not a file; only a regular file or a new path is written";
                return std::nullopt;
            }
            result.exists = true;
            result.device = info.st_dev;
            result.inode = info.st_ino;
        }
        else if (errno != ENOENT)
        {
            // Errors other than a missing path, such as a denied permission, are reported with the
            // system's text.
            error = "cannot write " + option + " file " + given.getFullPathName() + " (" + juce::String (std::strerror (errno)) + ")";
            return std::nullopt;
        }

        const auto name = nameOf (*end);
        char folder[PATH_MAX];
        struct stat folderInfo {};
        // The name must be a real file name, and the folder must resolve through realpath to an
        // existing directory.
        if (name.empty() || name == "." || name == ".." || ::realpath (folderOf (*end).c_str(), folder) == nullptr
            || ::stat (folder, &folderInfo) != 0 || ! S_ISDIR (folderInfo.st_mode))
        {
            error = "cannot write " + option + " file " + given.getFullPathName() + " (no such folder)";
            return std::nullopt;
        }
        result.folderDevice = folderInfo.st_dev;
        result.folderInode = folderInfo.st_ino;
        // The target is the canonical folder plus the final name, so the later rename replaces the
        // file at the link's end and leaves the link itself in place.
        result.target = juce::File (juce::String::fromUTF8 (folder)).getChildFile (juce::String::fromUTF8 (name.c_str()));
        return result;
    }

    std::optional<juce::File> resolveFolder (const juce::String& option, const juce::File& given, juce::String& error)
    {
        const auto end = followLinks (option, given, error);
        if (! end)
            return std::nullopt;

        struct stat info {};
        // A path that does not exist passes. Only something existing that is not a folder is
        // refused.
        if (::stat (end->c_str(), &info) == 0 && ! S_ISDIR (info.st_mode))
        {
            error = option + " " + given.getFullPathName() + " is " + (S_ISREG (info.st_mode) ? juce::String ("a file")
                                                                                             : describeType (info.st_mode))
                  + ", not a folder";
            return std::nullopt;
        }
        return juce::File (juce::String::fromUTF8 (end->c_str()));
    }

    juce::String checkOutputsApart (const std::vector<OutputPath>& outputs, const std::vector<InputFile>& inputs)
    {
        for (size_t i = 0; i < outputs.size(); ++i)
        {
            // Each pair is compared once, and the first clash found is the one reported.
            for (size_t j = i + 1; j < outputs.size(); ++j)
                if (outputs[i].sameFileAs (outputs[j]))
                    return outputs[i].option + " and " + outputs[j].option + " are one file, "
                         + outputs[j].given.getFullPathName() + "; give each output its own";

            for (const auto& input : inputs)
            {
                struct stat info {};
                // Only outputs that already exist can be an input. stat follows the input's links
                // before comparing identities.
                if (outputs[i].exists && ::stat (input.file.getFullPathName().toRawUTF8(), &info) == 0
                    && info.st_dev == outputs[i].device && info.st_ino == outputs[i].inode)
                    return outputs[i].option + " file " + outputs[i].given.getFullPathName() + " is the "
                         + input.option + " file; it would be overwritten";
            }
        }
        return {};
    }

    //==============================================================================
    PendingOutput::PendingOutput (const OutputPath& path) : outputPath (path)
    {
        const auto& target = path.target;
        std::lock_guard<std::recursive_mutex> hold (cleanup().lock);

        // A new hidden name beside the target, made with O_EXCL so it is surely our own file.
        for (int attempt = 0; attempt < 100 && stream == nullptr; ++attempt)
        {
            // For a target "take.wav" this gives ".take_temp" plus random hex plus ".wav", in the
            // target's folder, so the later rename stays within one directory.
            const auto name = "." + target.getFileNameWithoutExtension() + "_temp"
                            + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + target.getFileExtension();
            const auto candidate = target.getSiblingFile (name);
            // O_EXCL makes an existing name fail with EEXIST, and another random name is tried, up
            // to 100 attempts. Any other error returns with the stream still null.
            const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;
                return;
            }
            ::close (fd);

            temporary = candidate;
            // Registered before the stream opens, so the destructor and the interrupt thread can
            // find the file even if opening fails.
            cleanup().temporaries.insert (temporary.getFullPathName().toStdString());
            stream = std::make_unique<juce::FileOutputStream> (temporary);
            if (! stream->openedOk())
                stream.reset();
        }
    }

    PendingOutput::~PendingOutput()
    {
        // The stream is closed before a temporary that was never moved is unlinked and
        // deregistered under the lock.
        stream.reset();
        if (moved || temporary == juce::File())
            return;
        std::lock_guard<std::recursive_mutex> hold (cleanup().lock);
        ::unlink (temporary.getFullPathName().toRawUTF8());
        cleanup().temporaries.erase (temporary.getFullPathName().toStdString());
    }

    void PendingOutput::flush()
    {
        if (stream != nullptr)
            stream->flush();
    }

    bool PendingOutput::setPosition (juce::int64 position)
    {
        const bool ok = stream != nullptr && stream->setPosition (position);
        // Once set, failed stays set for every later call.
        failed = failed || ! ok;
        return ok;
    }

    juce::int64 PendingOutput::getPosition()
    {
        return stream != nullptr ? stream->getPosition() : 0;
    }

    bool PendingOutput::write (const void* data, size_t numBytes)
    {
        const bool ok = stream != nullptr && stream->write (data, numBytes);
        failed = failed || ! ok;
        if (ok)
            highestPosition = std::max (highestPosition, stream->getPosition());
        return ok;
    }

    bool PendingOutput::finishWriting()
    {
        if (stream == nullptr)
            return ! failed && temporary.existsAsFile();

        stream->flush();
        failed = failed || stream->getStatus().failed();
        stream.reset();
        // The last buffered bytes are written on the flush, which reports a short write only
        // through the size the file ends up with.
        failed = failed || temporary.getSize() != highestPosition;
        return ! failed;
    }

    bool PendingOutput::moveIntoPlace()
    {
        const auto target = outputPath.target.getFullPathName();
        // Refuses an output whose writing has not finished or has failed, or whose target has
        // become something other than a regular file.
        if (failed || stream != nullptr || ! isRegularOrMissing (target.toStdString()))
            return false;
        if (std::rename (temporary.getFullPathName().toRawUTF8(), target.toRawUTF8()) != 0)
            return false;
        moved = true;
        // Deregistered without taking the lock here; commit already holds it for the whole of its
        // moves.
        cleanup().temporaries.erase (temporary.getFullPathName().toStdString());
        return true;
    }

    //==============================================================================
    PendingOutput* OutputSet::open (const OutputPath& path)
    {
        // On a failed open the PendingOutput is destroyed here, and its destructor unlinks any
        // temporary it made.
        auto output = std::make_unique<PendingOutput> (path);
        if (! output->isOpen())
            return nullptr;
        outputs.push_back (std::move (output));
        return outputs.back().get();
    }

    bool OutputSet::commit (juce::String& error, const std::function<void()>& afterwards)
    {
        for (auto& output : outputs)
        {
            // Every output is finished before any is moved, so a write failure replaces no target.
            if (! output->finishWriting())
            {
                error = "writing " + output->path().given.getFullPathName() + " failed";
                return false;
            }
        }

        // Held from the checks through the moves and the callback, so the interrupt thread cannot
        // delete files in between.
        std::lock_guard<std::recursive_mutex> hold (cleanup().lock);
        for (auto& output : outputs)
        {
            if (! isRegularOrMissing (output->path().target.getFullPathName().toStdString()))
            {
                error = output->path().option + " " + output->path().given.getFullPathName()
                      + " is no longer a regular file; nothing was written";
                return false;
            }
        }
        for (auto& output : outputs)
        {
            // If a rename fails, outputs moved before it stay moved, and the rest are removed
            // later by their destructors.
            if (! output->moveIntoPlace())
            {
                error = "could not move " + output->path().given.getFullPathName() + " into place";
                return false;
            }
        }
        if (afterwards)
            afterwards();
        return true;
    }

    //==============================================================================
    MadeFolders::~MadeFolders()
    {
        std::lock_guard<std::recursive_mutex> hold (cleanup().lock);
        // Removed children first. A folder that now holds files stays on disk but is still
        // deregistered.
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        {
            ::rmdir (folder->getFullPathName().toRawUTF8());   // only if it is empty
            auto& folders = cleanup().folders;
            folders.erase (std::remove (folders.begin(), folders.end(), folder->getFullPathName().toStdString()), folders.end());
        }
    }

    bool MadeFolders::make (const juce::File& folder)
    {
        std::vector<juce::File> missing;
        // Climbs until an existing ancestor or the root, whose parent is itself. For "a/b/c" with
        // only "a" present, this collects c, then b, and the loop below makes b before c.
        for (auto f = folder; ! f.exists() && f != f.getParentDirectory(); f = f.getParentDirectory())
            missing.push_back (f);

        std::lock_guard<std::recursive_mutex> hold (cleanup().lock);
        for (auto f = missing.rbegin(); f != missing.rend(); ++f)
        {
            // On failure, folders already made stay in made, so the destructor still removes them.
            if (::mkdir (f->getFullPathName().toRawUTF8(), 0777) != 0)
                return false;
            made.push_back (*f);
            cleanup().folders.push_back (f->getFullPathName().toStdString());
        }
        // A path that exists but is not a folder collects nothing here and returns false.
        return folder.isDirectory();
    }

    // Deregisters the folders and forgets them, so neither the destructor nor an interruption
    // removes them.
    void MadeFolders::keep()
    {
        std::lock_guard<std::recursive_mutex> hold (cleanup().lock);
        for (const auto& folder : made)
        {
            auto& folders = cleanup().folders;
            folders.erase (std::remove (folders.begin(), folders.end(), folder.getFullPathName().toStdString()), folders.end());
        }
        made.clear();
    }

    //==============================================================================
    void removeTemporariesOnInterrupt()
    {
        // Static, so the detached thread can use it without a capture after this function returns.
        static sigset_t signals;
        sigemptyset (&signals);
        sigaddset (&signals, SIGINT);
        sigaddset (&signals, SIGTERM);
        // Blocked here, before any other thread exists, so every thread inherits the mask and
        // only the waiting thread below ever receives these signals.
        pthread_sigmask (SIG_BLOCK, &signals, nullptr);

        std::thread ([]
        {
            int signal = 0;
            // sigwait is retried until it reports a signal.
            while (sigwait (&signals, &signal) != 0) {}

            auto& files = cleanup();
            // Never unlocked: any thread that then tries to create, move or remove a file blocks
            // until _exit ends the process.
            files.lock.lock();   // held to the end: nothing is made or moved after this
            for (const auto& temporary : files.temporaries)
                ::unlink (temporary.c_str());
            for (auto folder = files.folders.rbegin(); folder != files.folders.rend(); ++folder)
                ::rmdir (folder->c_str());

            static const char message[] = "\nkorvane-render: interrupted; its unfinished files were removed\n";
            // _exit skips destructors and atexit handlers, so no other cleanup runs. The status is
            // 128 plus the signal number, for example 130 for SIGINT.
            [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message, sizeof (message) - 1);
            ::_exit (128 + signal);
        }).detach();
    }
}

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

/** How korvane-render writes its files: it never destroys one. Every output is checked before any
    work (only a regular file, or a path where nothing stands, is written; a symlink is written
    through to its target), is written to a hidden temporary beside its target, and all of a run's
    outputs are moved into place together once everything rendered. On an error, Ctrl-C or
    SIGTERM every temporary is removed again. */
namespace Render
{
    /** One output path, seen through any symlinks: where writing it really goes. */
    struct OutputPath
    {
        juce::String option;        // as messages name it: "--wav", "manifest.csv" ...
        juce::File given;           // as typed
        juce::File target;          // the file that is written, after every symlink
        bool exists = false;        // a regular file stands at the target
        dev_t device = 0;           // the target's identity, when it exists
        ino_t inode = 0;
        dev_t folderDevice = 0;     // its folder's identity
        ino_t folderInode = 0;

        /** True when both name one and the same file, existing or not. */
        bool sameFileAs (const OutputPath& other) const;
    };

    /** Follows the path's symlinks and checks what stands at the end: a regular file or nothing,
        in a folder that exists. Anything else gives nothing, with a one-line reason in error. */
    std::optional<OutputPath> resolveOutput (const juce::String& option, const juce::File& given, juce::String& error);

    /** Follows a --out folder's symlinks: the folder itself, or where one is to be made. Anything
        that stands there and is not a folder gives nothing, with a one-line reason in error. */
    std::optional<juce::File> resolveFolder (const juce::String& option, const juce::File& given, juce::String& error);

    /** An input file by its option, for the identity checks. */
    struct InputFile
    {
        juce::String option;
        juce::File file;
    };

    /** A one-line error when an output is also an input or two outputs are one file; else empty.
        Files are compared by identity (device and inode), never by name. */
    juce::String checkOutputsApart (const std::vector<OutputPath>& outputs, const std::vector<InputFile>& inputs);

    //==============================================================================
    /** An output being written: a new hidden temporary beside the target, removed again unless
        it is moved into place. Every write is checked, so a full disk or a file size limit is a
        failure and never a short file moved into place. */
    class PendingOutput : public juce::OutputStream
    {
    public:
        explicit PendingOutput (const OutputPath& path);
        ~PendingOutput() override;

        bool isOpen() const { return stream != nullptr; }
        const OutputPath& path() const { return outputPath; }

        /** Flushes and closes the temporary; false if any write to it failed. */
        bool finishWriting();

        /** Renames the finished temporary over the target, if the target is still a regular
            file or nothing; false otherwise. Called by OutputSet with the cleanup lock held. */
        bool moveIntoPlace();

        void flush() override;
        bool setPosition (juce::int64 position) override;
        juce::int64 getPosition() override;
        bool write (const void* data, size_t numBytes) override;

    private:
        OutputPath outputPath;
        juce::File temporary;
        std::unique_ptr<juce::FileOutputStream> stream;
        juce::int64 highestPosition = 0;
        bool failed = false, moved = false;
    };

    /** A stream that writes into another one it does not own (a WAV writer deletes its stream;
        this lets the PendingOutput live on to be checked and moved into place). */
    class StreamReference : public juce::OutputStream
    {
    public:
        explicit StreamReference (juce::OutputStream& destination) : to (destination) {}
        void flush() override { to.flush(); }
        bool setPosition (juce::int64 position) override { return to.setPosition (position); }
        juce::int64 getPosition() override { return to.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return to.write (data, numBytes); }

    private:
        juce::OutputStream& to;
    };

    /** A run's outputs, moved into place all together or not at all. */
    class OutputSet
    {
    public:
        /** Opens the temporary for an output; nullptr if it cannot be made. */
        PendingOutput* open (const OutputPath& path);

        /** Moves every finished output into place, unless an interruption came first or one of
            the targets has meanwhile become something other than a regular file. afterwards runs
            under the same lock (a loop pack removes its older loops there). */
        bool commit (juce::String& error, const std::function<void()>& afterwards = {});

    private:
        std::vector<std::unique_ptr<PendingOutput>> outputs;
    };

    /** Folders made for a loop pack's --out, removed again (when empty) unless kept. */
    class MadeFolders
    {
    public:
        ~MadeFolders();
        /** Makes the folder and any missing folders above it; false if one cannot be made. */
        bool make (const juce::File& folder);
        void keep();

    private:
        std::vector<juce::File> made;
    };

    //==============================================================================
    /** Blocks SIGINT and SIGTERM in every thread and answers them on a thread of its own: every
        temporary and made folder is removed and the program exits with 130 (SIGINT) or 143
        (SIGTERM). Call first in main, before any other thread starts. */
    void removeTemporariesOnInterrupt();
}

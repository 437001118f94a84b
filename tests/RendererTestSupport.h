#pragma once

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Running korvane-render as a real program in a scratch folder, and reading what it wrote.
namespace RendererTesting
{
    struct RunResult { int exitCode = -1; juce::String output; };

    /** How the program is run: as from a shell, or with a limit on the size of files it may
        write (writes beyond it fail, as on a full disk), or sent a signal after a while. */
    struct RunConditions
    {
        std::optional<rlim_t> fileSizeLimit;
        int signal = 0;
        int signalAfterMs = 1000;
    };

    /** Runs the program with the arguments; its exit status and its stdout and stderr together. */
    inline RunResult runRenderer (const juce::StringArray& args, const RunConditions& conditions = {})
    {
        juce::TemporaryFile outputFile (".txt");
        std::vector<std::string> strings { KORVANE_RENDER_BINARY };
        for (const auto& arg : args)
            strings.push_back (arg.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        const auto outputPath = outputFile.getFile().getFullPathName().toStdString();

        const pid_t pid = fork();
        if (pid == 0)
        {
            // In the child only calls that are safe after fork, then the program itself.
            const int out = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2 (out, STDOUT_FILENO);
            ::dup2 (out, STDERR_FILENO);
            if (conditions.fileSizeLimit)
            {
                const rlimit limit { *conditions.fileSizeLimit, *conditions.fileSizeLimit };
                ::setrlimit (RLIMIT_FSIZE, &limit);
                ::signal (SIGXFSZ, SIG_IGN);   // a write past the limit fails instead of ending the program
            }
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }
        if (pid < 0)
            return {};

        if (conditions.signal != 0)
        {
            juce::Thread::sleep (conditions.signalAfterMs);
            ::kill (pid, conditions.signal);
        }

        int status = 0;
        ::waitpid (pid, &status, 0);
        RunResult result;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        result.output = outputFile.getFile().loadFileAsString();
        return result;
    }

    struct Fixture : ::testing::Test
    {
        juce::TemporaryFile scratch { "korvane-render-test" };
        juce::File folder = scratch.getFile();

        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

        juce::Array<juce::File> filesLeft() const
        {
            // Hidden files count too: an abandoned temporary file would be one.
            return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        }
    };

    inline std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }

    inline juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
        reader.read (&buffer, 0, (int) reader.lengthInSamples, 0, true, true);
        return buffer;
    }

    inline juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        auto reader = openWav (file);
        return reader != nullptr ? readAll (*reader) : juce::AudioBuffer<float>();
    }

    inline juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
}

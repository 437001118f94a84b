/*
 * Parses the factory sound table into FactorySound records and looks sounds up by name. The table
 * is pipe-separated text whose header row names the thirteen parameter columns. parse checks every
 * row strictly and stops at the first fault, returning an empty list and an error that cites the
 * line. all parses the embedded table once, on first use, and keeps the result for the life of the
 * program. find searches a list linearly and returns a pointer into it, which stays valid while
 * that list is unchanged.
 */
#include "FactorySounds.h"

#include "ParameterTable.h"

// The table's text, embedded at configure time (see cmake/Presets.cmake).
extern const char* const korvaneFactorySoundsTable;

namespace FactorySounds
{
    // The table's value columns are the plug-in's parameters in layout order.
    static_assert (ParameterTable::size == 13, "the factory sound table has a column per parameter");
    // Column i + 1 of every row holds the value for parameterColumns[i].
    const char* const parameterColumns[13] = {
        ParameterTable::rows[0].id, ParameterTable::rows[1].id, ParameterTable::rows[2].id, ParameterTable::rows[3].id,
        ParameterTable::rows[4].id, ParameterTable::rows[5].id, ParameterTable::rows[6].id, ParameterTable::rows[7].id,
        ParameterTable::rows[8].id, ParameterTable::rows[9].id, ParameterTable::rows[10].id, ParameterTable::rows[11].id,
        ParameterTable::rows[12].id };

    namespace
    {
        juce::StringArray cellsOf (const juce::String& line)
        {
            juce::StringArray cells;
            // Spaces at either end of each cell are dropped.
            cells.addTokens (line, "|", {});
            cells.trim();
            return cells;
        }

        /** A parameter value: a plain decimal number in 0..1 (diablo: exactly 0 or 1). */
        bool parseValue (const juce::String& text, bool isSwitch, float& value)
        {
            // Only digits with at most one dot pass: '0.75' is read, while '-0.1', '1e-3' and
            // '0,5' are refused before any conversion.
            if (text.isEmpty() || ! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
                return false;
            value = text.getFloatValue();
            // A switch takes exactly 0 or 1, so '0.5' fails in that column even though it is in
            // range.
            if (isSwitch)
                return value == 0.0f || value == 1.0f;
            return value >= 0.0f && value <= 1.0f;
        }

        bool headerIsValid (const juce::StringArray& cells)
        {
            // The header needs exactly 15 cells: name, the thirteen IDs in layout order, then
            // description.
            if (cells.size() != 15 || cells[0] != "name" || cells[14] != "description")
                return false;
            for (int i = 0; i < 13; ++i)
                if (cells[i + 1] != parameterColumns[i])
                    return false;
            return true;
        }
    }

    std::vector<FactorySound> parse (const juce::String& tableText, juce::String& error)
    {
        std::vector<FactorySound> sounds;
        bool headerSeen = false;
        int lineNumber = 0;

        auto fail = [&] (const juce::String& why)
        {
            error = "line " + juce::String (lineNumber) + ": " + why;
            return std::vector<FactorySound>();
        };

        for (const auto& line : juce::StringArray::fromLines (tableText))
        {
            ++lineNumber;
            // Blank lines and comment lines are skipped but still counted, so errors cite the line
            // as it appears in the file.
            if (line.trim().isEmpty() || line.trimStart().startsWithChar ('#'))
                continue;

            const auto cells = cellsOf (line);
            if (! headerSeen)
            {
                if (! headerIsValid (cells))
                    return fail ("the header must be: name | the thirteen parameter IDs | description");
                headerSeen = true;
                continue;
            }

            if (cells.size() != 15)
                return fail ("expected 15 columns, found " + juce::String (cells.size()));

            FactorySound sound { cells[0], cells[14], {} };
            if (sound.name.isEmpty() || sound.description.isEmpty())
                return fail ("a sound needs a name and a description");
            // The name is also used as a file name, so any character that would have to change to
            // make a legal file name rejects the row.
            if (juce::File::createLegalFileName (sound.name) != sound.name)
                return fail ("'" + sound.name + "' cannot be a file name");
            // Duplicates are found ignoring case, like the lookup, so 'Bass' and 'BASS' clash.
            if (find (sounds, sound.name) != nullptr)
                return fail ("'" + sound.name + "' appears twice");

            for (int i = 0; i < 13; ++i)
            {
                float value = 0.0f;
                // The thirteenth column, index 12, is the switch.
                if (! parseValue (cells[i + 1], i == 12, value))
                    return fail (sound.name + ": " + parameterColumns[i] + " must be " + (i == 12 ? "0 or 1" : "a number from 0 to 1")
                                 + ", got '" + cells[i + 1] + "'");
                sound.values.emplace_back (parameterColumns[i], value);
            }
            sounds.push_back (std::move (sound));
        }

        // A table with a header but no sound rows is an error as well.
        if (sounds.empty())
            return fail ("the table holds no sounds");
        error.clear();
        return sounds;
    }

    const FactorySound* find (const std::vector<FactorySound>& sounds, const juce::String& name)
    {
        for (const auto& sound : sounds)
            if (sound.name.equalsIgnoreCase (name))
                return &sound;
        return nullptr;
    }

    const std::vector<FactorySound>& all()
    {
        // The table was checked when the build made it; a broken one fails the build's tests.
        static const std::vector<FactorySound> sounds = []
        {
            juce::String error;
            // The error text is dropped, so a malformed table makes all return an empty list.
            return parse (korvaneFactorySoundsTable, error);
        }();
        return sounds;
    }

    const FactorySound* find (const juce::String& name)
    {
        return find (all(), name);
    }
}

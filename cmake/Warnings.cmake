# Warnings for the project's own sources only: JUCE's module sources compile with
# JUCE's own flags, so these are applied per source file, not per target.
set(KORVANE_WARNING_FLAGS -Wall -Wextra)

// The host's command line: lines a module shows the user there, below the
// command that runs. They reach the user wherever the host shows its command
// line (zkhost run writes them into the transcript).
#pragma once

// Shows text on the command line, each of its lines (split at '\n') as a
// line of its own; a final '\n' adds no empty line, an empty text shows
// nothing. Returns ZKRTNORM, or ZKRTREJ for a null text.
int zkedPrintLines(const wchar_t* text);

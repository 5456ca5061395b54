// Input at the host's command line: a command asks the user for one keyword
// out of several, for a text or for a number, and waits for the answer. The
// user answers wherever the host shows its command line (the page's command
// line, the input steps of a script). Every call returns ZKRTCAN when the
// user cancels (Esc) or the input ends while the question is open; a command
// that gets it should end, and may take back what it did (zkedCancelCommand).
#pragma once

#include <cstdint>

#include "zk/zkstring.h"

// Flags of the input calls.
enum : int {
  ZKINPUT_ALLOW_NONE = 1,  // an empty answer (Enter alone) gives ZKRTNONE; otherwise the host asks again
};

// Asks for one of count keywords. The answer (trimmed) is matched without
// regard to case: a whole keyword first (local, then global), else a
// beginning that only one keyword has, among the local keywords first, then
// among the global ones. globalWords (may be null) are words that always
// work whatever the language of the local ones: localWords[i] and
// globalWords[i] are the same choice. chosen receives its index. An answer
// that matches no keyword, or the beginnings of several, is refused by the
// host, which says so and asks again. ZKRTNORM; ZKRTNONE for an empty answer
// with ZKINPUT_ALLOW_NONE; ZKRTCAN; ZKRTREJ for bad arguments; ZKRTERROR
// when the host cannot ask.
int zkedGetKeyword(const wchar_t* prompt, const wchar_t* const* localWords, const wchar_t* const* globalWords,
                   std::int32_t count, int flags, std::int32_t* chosen);

// Asks for a text: text receives the answer without the blanks around it.
// ZKRTNORM; ZKRTNONE for an empty answer with ZKINPUT_ALLOW_NONE; ZKRTCAN;
// ZKRTREJ for a null prompt; ZKRTERROR when the host cannot ask.
int zkedGetString(const wchar_t* prompt, int flags, ZkString& text);

// Asks for a number (a decimal number, as typed). An answer that is not a
// finite number is refused by the host, which asks again. ZKRTNORM; ZKRTNONE
// for an empty answer with ZKINPUT_ALLOW_NONE; ZKRTCAN; ZKRTREJ for a null
// argument; ZKRTERROR when the host cannot ask.
int zkedGetReal(const wchar_t* prompt, int flags, double* value);

// What kind of answer a command refuses with zkedRefuseInput.
enum : int {
  ZKINPUT_REFUSED = 0,         // the answer breaks a rule (a name that is taken)
  ZKINPUT_REFUSED_ABSENT = 1,  // the answer names something that is not there
};

// Tells the host that the command refuses the last answer, with the reason
// in plain words (naming what was refused). The host shows the reason and
// says how to go on: ZKRTNORM, ask again (a user at the command line);
// ZKRTNONE, the answer passes, go on without it (a script that lets absent
// names pass); ZKRTCAN, the input failed (a script's answer): end the
// command as cancelled. ZKRTREJ for a null reason or an unknown kind.
int zkedRefuseInput(const wchar_t* reason, int kind);

// Ends the running command as cancelled: once it returns, the host takes back
// everything it changed since it began, so that nothing of it stays.
// ZKRTERROR when no command is running.
int zkedCancelCommand();

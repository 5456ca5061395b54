// System variables and the result buffer that carries their values.
#pragma once

#include <cstdint>

// Result buffer type codes.
enum : short {
  ZKRTNONE_TYPE = 5000,
  ZKRTREAL = 5001,
  ZKRTSHORT = 5003,  // 16-bit integer
  ZKRTSTR = 5005,    // text (wide string)
  ZKRTLONG = 5010,   // 32-bit integer
};

struct resbuf {
  resbuf* rbnext = nullptr;
  short restype = ZKRTNONE_TYPE;
  union {
    double rreal;
    short rint;
    std::int32_t rlong;
    wchar_t* rstring;  // ZKRTSTR: owned by the buffer's reader, freed with zkutRelRb
  } resval{};
};

// Reads a system variable into result. Returns ZKRTNORM, or ZKRTERROR for an
// unknown name, a null argument or a drawing's variable while no drawing is
// open (result is then left as it was). Names are matched without regard to case. For a text
// variable the host allocates result->resval.rstring with new[]; release the
// buffer's text with zkutRelRbText.
int zkedGetVar(const wchar_t* name, resbuf* result);

// Writes a system variable. Returns ZKRTNORM; ZKRTERROR for an unknown name,
// a null argument or a drawing's variable while no drawing is open;
// ZKRTREJ for a value of the wrong type, out of range, or a read-only
// variable, and the variable keeps its value.
int zkedSetVar(const wchar_t* name, const resbuf* value);

// Frees the text of a result buffer filled by zkedGetVar.
void zkutRelRbText(resbuf* rb);

// Status values of the host's programming interface.
#pragma once

// Results of the zked... editor functions. 5100 is normal completion.
enum : int {
  ZKRTNORM = 5100,   // normal completion
  ZKRTERROR = -5001, // the call failed
  ZKRTCAN = -5002,   // the user cancelled
  ZKRTREJ = -5003,   // the host refused the request (bad argument)
  ZKRTNONE = 5000,   // nothing to deliver
};

namespace Zenk {
// Results of database functions. 0 is success; the other values are the host's own.
enum ErrorStatus : int {
  eOk = 0,
  eNotApplicable = 1,
  eInvalidInput = 2,
  eKeyNotFound = 3,
  eDuplicateKey = 4,
  eNullObjectId = 5,
  eWasErased = 6,
  eNotThatKindOfClass = 7,
  eOnLockedLayer = 8,
  eWasOpenForWrite = 9,
  eWasNotOpenForWrite = 10,
  eInvalidIndex = 11,
  eOutOfRange = 12,
  eNoDatabase = 13,
  eLockViolation = 14,
  eLastScale = 15,      // removing an object's last annotation scale is refused
  eFileError = 16,
  eInvalidFormat = 17,
  eUnknownVariable = 18,
  eWrongType = 19,
  eCancelled = 20,
  eNotFound = 21,
};
}  // namespace Zenk

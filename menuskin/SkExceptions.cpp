// Messages of the skin's exceptions.
#include "SkExceptions.h"

// Index 3, for example, yields the message "Invalid property index 3."
EInvalidPropertyIndex::EInvalidPropertyIndex(int Index) : Exception(Format("Invalid property index %d.", Index)) {}

// ClassName must be a terminated string, as %s reads it.
ERequireOwner::ERequireOwner(const char* ClassName) : Exception(Format("Tried to create %s with no owner.", ClassName)) {}

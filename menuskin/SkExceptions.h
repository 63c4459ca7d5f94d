// The two exception classes of the menu skin and their messages.
#pragma once

#include "SysUtils.h"

// "Invalid property index %d." with the index.
class EInvalidPropertyIndex : public Exception {
public:
    explicit EInvalidPropertyIndex(int Index);
};

// "Tried to create %s with no owner." with the class name.
class ERequireOwner : public Exception {
public:
    explicit ERequireOwner(const char* ClassName);
};

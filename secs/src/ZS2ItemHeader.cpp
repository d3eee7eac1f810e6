#include "ZS2ItemHeader.h"

#include <stdexcept>

// The throwing paths stay out of line, so that the inline accessors are small.

void ZS2ItemHeader::throwOutOfRange(const char* what)
{
    throw std::out_of_range(what);
}

void ZS2ItemHeader::throwLengthError(const char* what)
{
    throw std::length_error(what);
}

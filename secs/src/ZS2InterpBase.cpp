/*
 * Formats the arguments into one string and hands it to print() in a single call.
 */
#include "ZS2InterpBase.h"

#include <cstdarg>

#include "zellib.h"

void ZS2InterpBase::printf(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    z_vappendf(text, format, args);
    va_end(args);
    print(text);
}

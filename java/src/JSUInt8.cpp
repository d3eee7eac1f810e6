/*
 * Holds the one U8 converter, built on the first call.
 */
#include "JSUInt8.h"

JSUInt8* JSUInt8::instance()
{
    static JSUInt8 converter;
    return &converter;
}

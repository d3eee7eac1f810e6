/*
 * Holds the one U4 converter, built on the first call.
 */
#include "JSUInt4.h"

JSUInt4* JSUInt4::instance()
{
    static JSUInt4 converter;
    return &converter;
}

/*
 * Holds the one U2 converter, built on the first call.
 */
#include "JSUInt2.h"

JSUInt2* JSUInt2::instance()
{
    static JSUInt2 converter;
    return &converter;
}

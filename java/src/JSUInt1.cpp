/*
 * Holds the one U1 converter, built on the first call.
 */
#include "JSUInt1.h"

JSUInt1* JSUInt1::instance()
{
    static JSUInt1 converter;
    return &converter;
}

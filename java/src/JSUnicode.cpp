/*
 * Holds the one 2-byte character converter, built on the first call.
 */
#include "JSUnicode.h"

JSUnicode* JSUnicode::instance()
{
    static JSUnicode converter;
    return &converter;
}

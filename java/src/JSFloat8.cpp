/*
 * Holds the one process-wide converter, built on the first call.
 */
#include "JSFloat8.h"

JSFloat8* JSFloat8::instance()
{
    static JSFloat8 converter;
    return &converter;
}

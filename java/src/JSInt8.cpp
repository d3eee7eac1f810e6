/*
 * Holds the one process-wide converter, built on the first call.
 */
#include "JSInt8.h"

JSInt8* JSInt8::instance()
{
    static JSInt8 converter;
    return &converter;
}

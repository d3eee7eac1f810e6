/*
 * Holds the one process-wide converter, built on the first call.
 */
#include "JSBoolean.h"

JSBoolean* JSBoolean::instance()
{
    static JSBoolean converter;
    return &converter;
}

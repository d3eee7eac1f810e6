/*
 * Holds the one process-wide converter, built on the first call.
 */
#include "JSInt4.h"

JSInt4* JSInt4::instance()
{
    static JSInt4 converter;
    return &converter;
}

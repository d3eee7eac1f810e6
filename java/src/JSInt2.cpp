/*
 * Holds the one process-wide converter, built on the first call.
 */
#include "JSInt2.h"

JSInt2* JSInt2::instance()
{
    static JSInt2 converter;
    return &converter;
}

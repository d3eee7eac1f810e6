/*
 * Holds the one process-wide converter, built on the first call.
 */
#include "JSInt1.h"

JSInt1* JSInt1::instance()
{
    static JSInt1 converter;
    return &converter;
}

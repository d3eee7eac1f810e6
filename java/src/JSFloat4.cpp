/*
 * Holds the one process-wide converter, built on the first call.
 */
#include "JSFloat4.h"

JSFloat4* JSFloat4::instance()
{
    static JSFloat4 converter;
    return &converter;
}

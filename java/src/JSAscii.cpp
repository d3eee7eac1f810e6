/*
 * Holds the one process-wide converter, built on the first call.
 */
#include "JSAscii.h"

JSAscii* JSAscii::instance()
{
    static JSAscii converter;
    return &converter;
}

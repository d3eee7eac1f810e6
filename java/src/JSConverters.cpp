/*
 * Runs the look-ups of all the converters in one pass and tells whether every one of them has
 * succeeded.
 */
#include "JSConverters.h"

#include "JSAtom.h"
#include "JSItem.h"
#include "JSListItem.h"
#include "JSMessage.h"

void initConverters(JNIEnv* env)
{
    JSMessage::instance()->init(env);
    JSListItem::instance()->init(env);
    JSItem* items = JSItem::instance();
    items->init(env);
    unsigned count = 0;
    JSAtom* const* values = JSAtom::all(count);
    // The value converters borrow the item class, so items has to be initialized before this loop;
    // an exception from one init skips the converters after it.
    for (unsigned i = 0; i < count; ++i)
        values[i]->init(env, items->itemClass());
}

bool convertersReady()
{
    if (!JSMessage::instance()->ready() || !JSListItem::instance()->ready() || !JSItem::instance()->ready())
        return false;
    unsigned count = 0;
    JSAtom* const* values = JSAtom::all(count);
    for (unsigned i = 0; i < count; ++i)
        if (!values[i]->ready())
            return false;
    return true;
}

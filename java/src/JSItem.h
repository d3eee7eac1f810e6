// The converter between plain message items (ZS2Item) and Java items
// ("com/talvik/secs/SECSItem": name, format code with the array flag 0x40 for
// several elements, and value object). The value itself is converted by the
// value converter of its format (JSAtom).
//
// Ownership: toItem returns a new item, the caller's; toItemObj returns a new
// local reference in the caller's frame.
//
// Thread safety: as for every converter (JSAtom.h): init on any thread, then
// conversions on the calling thread with that thread's environment.
#ifndef JSITEM_H
#define JSITEM_H

#include <jni.h>

#include "detail/BulkForm.h"
#include "detail/JniSupport.h"

class ZS2Item;

class JSItem : protected secs_jni::ClassCache {
public:
    // The process-wide converter.
    static JSItem* instance();

    // Looks up the item class and its members on the first call; throws
    // std::runtime_error naming what is missing.
    void init(JNIEnv* env);
    using ClassCache::ready;
    // The global reference to "com/talvik/secs/SECSItem" (valid once ready).
    jclass itemClass() const { return m_itemClass; }

    // A new Java item for a plain item; an item without a value gives a Java
    // item of the item's format with a null value. Null for a null item or on
    // failure.
    jobject toItemObj(const ZS2Item* item);
    // A new plain item from a Java item, named after its "m_name", its value
    // made from "m_value" by the converter of "m_type". Null for a null or
    // foreign object, a null name, an unknown format or item name, or a value
    // the format does not take (each reported).
    ZS2Item* toItem(jobject item);

    // The plain item as an item record of the bulk form (detail/BulkForm.h);
    // false, with the fault noted, when its value cannot be converted.
    bool toBulk(const ZS2Item* item, secs_jni::BulkOut& out);
    // A new plain item from an item record whose tag (plain item) has been
    // read; null, with the fault noted, for a short record or a name that
    // has no definition. The first item of a name finds its definition in
    // the item dictionary; the others of the message reuse it.
    ZS2Item* fromBulk(secs_jni::BulkIn& in);

private:
    JSItem() = default;
    jobject noValueItem(JNIEnv* env, jstring name, int code);

    jclass m_itemClass = nullptr;
    jfieldID m_name = nullptr;    // "m_name" "Ljava/lang/String;"
    jfieldID m_value = nullptr;   // "m_value" "Ljava/lang/Object;"
    jfieldID m_type = nullptr;    // "m_type" "I"
    jmethodID m_general = nullptr;  // "(Ljava/lang/String;ILjava/lang/Object;)V"
};

#endif

/*
 * Converts a list value member by member, between a list atom, a Java ArrayList and a bulk record.
 * Each member goes to the converter of its own kind, found by format code when leaving the library
 * or reading a record, and by Java class when coming from Java. A nested list leads back into this
 * converter, so the calls go as deep as the nesting. One member that fails makes the whole
 * conversion fail, and atoms gathered so far are destroyed with the unfinished list.
 */
#include "JSList.h"

#include <cstdint>
#include <memory>

#include "ZS2List.h"
#include "detail/ConversionFault.h"
#include "z_value.h"
#include "zellib.h"

namespace {

// Local references one member of a list value needs at most at once.
const jint kMemberFrame = 8;

}  // namespace

JSList* JSList::instance()
{
    static JSList converter;
    return &converter;
}

void JSList::lookUp(JNIEnv* env)
{
    // The ArrayList class and the item class are members of the base and must be set before this
    // runs.
    m_listCtor = method(env, m_arrayListClass, "java/util/ArrayList", "<init>", "()V");
    m_add = method(env, m_arrayListClass, "java/util/ArrayList", "add", "(Ljava/lang/Object;)Z");
    m_itemCtor = method(env, m_itemClass, secs_jni::kItemClass, "<init>",
                        "(Ljava/lang/String;Ljava/util/ArrayList;)V");
}

jobject JSList::toObj(const ZS2Atom* atom)
{
    Z_TRACE("JSList::toObj");
    const ZS2List* list = dynamic_cast<const ZS2List*>(atom);
    if (!list)
        return nullptr;
    JNIEnv* env = secs_jni::env();
    jobject result = env->NewObject(m_arrayListClass, m_listCtor);
    if (secs_jni::failed(env))
        return nullptr;
    for (unsigned int i = 0; i < list->memberCount(); ++i) {
        // The frame ends with each turn, so local references do not pile up however long the list
        // is. The result was created outside it and therefore stays valid.
        secs_jni::LocalFrame frame(env, kMemberFrame);
        if (!frame.ok())
            return nullptr;
        const ZS2Atom* member = list->member(i);
        JSAtom* converter = JSAtom::converterFor(member->format());
        jobject value = converter ? converter->toObj(member) : nullptr;
        if (!value) {
            secs_jni::report(_ft, "Illegal memober atom.\n");
            return nullptr;
        }
        jboolean added = env->CallBooleanMethod(result, m_add, value);
        if (secs_jni::failed(env))
            return nullptr;
        if (!added) {
            secs_jni::report(_ft, "Can't add object.\n");
            return nullptr;
        }
    }
    return result;
}

jobject JSList::toItemObj(const ZS2Atom* atom, jstring name)
{
    Z_TRACE("JSList::toItemObj");
    jvalue list;
    list.l = toObj(atom);
    if (!list.l)
        return nullptr;
    jobject item = newItem(m_itemCtor, name, list);
    secs_jni::env()->DeleteLocalRef(list.l);
    return item;
}

ZS2Atom* JSList::toAtom(jobject value)
{
    Z_TRACE("JSList::toAtom");
    // The smart pointer owns the list until release, so every early return below also destroys the
    // members adopted by then.
    std::unique_ptr<ZS2List> list(new ZS2List);
    if (!value)
        return list.release();
    if (!isInstance(value, m_arrayListClass)) {
        foreignObject(_ft, "ArrayList");
        return nullptr;
    }
    JNIEnv* env = secs_jni::env();
    jint size = env->CallIntMethod(value, m_size);
    if (secs_jni::failed(env))
        return nullptr;
    list->reserve(static_cast<unsigned int>(size > 0 ? size : 0));
    for (jint i = 0; i < size; ++i) {
        secs_jni::LocalFrame frame(env, kMemberFrame);
        if (!frame.ok())
            return nullptr;
        // The size was read once before the loop. If the Java list shrinks meanwhile, get throws
        // and the conversion ends in failure.
        jobject element = env->CallObjectMethod(value, m_get, i);
        if (secs_jni::failed(env))
            return nullptr;
        if (!element) {
            secs_jni::report(_ft, "Empty member object\n");
            return nullptr;
        }
        JSAtom* converter = JSAtom::converterOf(element);
        ZS2Atom* member = converter ? converter->memberAtom(element) : nullptr;
        if (!member) {
            secs_jni::report(_ft, "Illegal memober atom.\n");
            return nullptr;
        }
        list->adopt(member);
    }
    return list.release();
}

ZS2Atom* JSList::toArray(jobject)
{
    Z_TRACE("JSList::toArray");
    secs_jni::report(_ft, "Illegal array type(%d).\n", Z_LIST | Z_ARRAY);
    return nullptr;
}

bool JSList::takes(jobject value) const { return isInstance(value, m_arrayListClass); }

ZS2Atom* JSList::memberAtom(jobject value) { return toAtom(value); }

// Each member is written by the converter of its format.
bool JSList::toBulk(const ZS2Atom* atom, secs_jni::BulkOut& out)
{
    Z_TRACE_CTOR("JSList::toBulk");
    const ZS2List* list = dynamic_cast<const ZS2List*>(atom);
    if (!list)
        return false;
    out.u8(Z_LIST);
    // The count precedes the members because fromBulk needs it to know how many to read. If a
    // member fails, the records written so far remain in the output.
    out.u32(list->memberCount());
    for (unsigned int i = 0; i < list->memberCount(); ++i) {
        const ZS2Atom* member = list->member(i);
        JSAtom* converter = JSAtom::converterFor(member->format());
        if (!converter || !converter->toBulk(member, out)) {
            secs_jni::report(_ft, "Illegal memober atom.\n");
            return false;
        }
    }
    return true;
}

ZS2Atom* JSList::fromBulk(secs_jni::BulkIn& in, bool)
{
    Z_TRACE_CTOR("JSList::fromBulk");
    std::uint32_t n = 0;
    if (!in.u32(n))
        return nullptr;
    std::unique_ptr<ZS2List> list(new ZS2List);
    if (n == secs_jni::kBulkNone)
        return list.release();
    // Every member takes at least its format byte and a count.
    if (n > in.left() / 5)
        return nullptr;
    // The count is known to fit the data by now: with 12 bytes left, 12 / 5 allows two members and
    // a count of 3 has been refused. A wrong count therefore cannot cause a huge reservation.
    list->reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned code = 0;
        JSAtom* converter = in.u8(code) ? JSAtom::converterFor(static_cast<int>(code)) : nullptr;
        // The code 90 is 64 + 26: its low six bits, 26, choose the converter, and the flag 0x40
        // asks that converter for an array.
        ZS2Atom* member = converter ? converter->fromBulk(in, (code & Z_ARRAY) != 0) : nullptr;
        if (!member)
            return nullptr;
        list->adopt(member);
    }
    return list.release();
}

/*
 * Moves one plain item between its library form, its Java object and its bulk record. It handles
 * the name and the format code itself and leaves the value to the converter that JSAtom finds for
 * the code. The Java conversions need the class, field and constructor handles stored by init. On
 * the way from Java the value is converted before the name, so the new atom belongs to this code
 * until ZS2Item::take receives it.
 */
#include "JSItem.h"

#include <cstdint>
#include <string>

#include "JSAtom.h"
#include "ZS2Atom.h"
#include "ZS2Item.h"
#include "detail/ConversionFault.h"
#include "detail/JavaText.h"
#include "z_value.h"
#include "zellib.h"

namespace {

// Local references one item conversion needs at most at once.
const jint kItemFrame = 8;

}  // namespace

JSItem* JSItem::instance()
{
    static JSItem converter;
    return &converter;
}

void JSItem::init(JNIEnv* env)
{
    prepare(env, [this](JNIEnv* e) {
        const char* cls = secs_jni::kItemClass;
        m_itemClass = findClass(e, cls);
        m_name = field(e, m_itemClass, cls, "m_name", "Ljava/lang/String;");
        m_value = field(e, m_itemClass, cls, "m_value", "Ljava/lang/Object;");
        m_type = field(e, m_itemClass, cls, "m_type", "I");
        m_general = method(e, m_itemClass, cls, "<init>", "(Ljava/lang/String;ILjava/lang/Object;)V");
    });
}

jobject JSItem::noValueItem(JNIEnv* env, jstring name, int code)
{
    jobject item = env->NewObject(m_itemClass, m_general, name, static_cast<jint>(code),
                                  static_cast<jobject>(nullptr));
    return secs_jni::failed(env) ? nullptr : item;
}

jobject JSItem::toItemObj(const ZS2Item* item)
{
    Z_TRACE("JSItem::toItemObj");
    if (!item)
        return nullptr;
    JNIEnv* env = secs_jni::env();
    // The frame frees the local references made here on every return; only the object passed to
    // keep outlives it.
    secs_jni::LocalFrame frame(env, kItemFrame);
    if (!frame.ok())
        return nullptr;
    jstring name = secs_jni::utf8String(env, item->name());
    if (!name)
        return nullptr;
    const ZS2Atom* value = item->atom();
    // The format is set before a converter is sought, so it is already in place when the search or
    // the conversion fails. Without a value, the item's own format stands in.
    secs_jni::ItemScope::format(value ? value->format() : item->format());
    if (!value)
        return frame.keep(noValueItem(env, name, item->format()));
    JSAtom* converter = JSAtom::converterFor(value->format());
    return converter ? frame.keep(converter->toItemObj(value, name)) : nullptr;
}

ZS2Item* JSItem::toItem(jobject item)
{
    Z_TRACE("JSItem::toItem");
    if (!item)
        return nullptr;
    JNIEnv* env = secs_jni::env();
    if (!env->IsInstanceOf(item, m_itemClass)) {
        secs_jni::report(_ft, "Illegal object (\"m_name\" not found)\n");
        return nullptr;
    }
    secs_jni::LocalFrame frame(env, kItemFrame);
    if (!frame.ok())
        return nullptr;
    jobject value = env->GetObjectField(item, m_value);
    jstring name = static_cast<jstring>(env->GetObjectField(item, m_name));
    if (!name) {
        secs_jni::report(_ft, "Illegal object (\"m_name\" not found)\n");
        return nullptr;
    }
    jint type = env->GetIntField(item, m_type);
    secs_jni::ItemScope::format(type);
    JSAtom* converter = JSAtom::converterFor(type);
    if (!converter)
        return nullptr;
    // The array flag picks the method: type 8 calls toAtom, while 72 (8 with 0x40) finds the same
    // converter but calls toArray, which refuses it for binary.
    ZS2Atom* atom = (type & Z_ARRAY) ? converter->toArray(value) : converter->toAtom(value);
    if (!atom)
        return nullptr;
    std::string bytes;
    if (!secs_jni::utf8Bytes(env, name, bytes)) {
        // The atom has no other owner yet, so it must be deleted here.
        delete atom;
        return nullptr;
    }
    // The item takes the value; for an unknown name the value is destroyed.
    ZS2Item* made = ZS2Item::take(bytes.c_str(), atom);
    if (!made)
        secs_jni::noteFault("illegal item name (" + bytes + ")");
    return made;
}

bool JSItem::toBulk(const ZS2Item* item, secs_jni::BulkOut& out)
{
    Z_TRACE_CTOR("JSItem::toBulk");
    const ZS2Atom* value = item->atom();
    secs_jni::ItemScope::format(value ? value->format() : item->format());
    // The name yields an index, and the record carries that index in place of the text.
    const std::uint32_t name = out.string(item->name(), item->definition());
    if (!value) {
        out.u8(secs_jni::kBulkNoValue);
        out.u32(name);
        out.u32(static_cast<std::uint32_t>(item->format()));
        return true;
    }
    JSAtom* converter = JSAtom::converterFor(value->format());
    if (!converter)
        return false;
    out.u8(secs_jni::kBulkItem);
    out.u32(name);
    if (converter->toBulk(value, out))
        return true;
    // The tag and the name index are already in the output at this point, so after a false result
    // the output holds an incomplete record.
    secs_jni::report(_ft, "Value atom not of its format's class (format %d).\n", value->format());
    return false;
}

ZS2Item* JSItem::fromBulk(secs_jni::BulkIn& in)
{
    Z_TRACE_CTOR("JSItem::fromBulk");
    std::uint32_t index = 0;
    unsigned code = 0;
    secs_jni::BulkName* name = in.u32(index) ? in.name(index) : nullptr;
    // The format byte is read here, so the value converter starts right behind it. On the writing
    // side the converter's toBulk puts that byte out.
    if (!name || !in.u8(code))
        return nullptr;
    secs_jni::ItemScope::format(static_cast<int>(code));
    JSAtom* converter = JSAtom::converterFor(static_cast<int>(code));
    ZS2Atom* atom = converter ? converter->fromBulk(in, (code & Z_ARRAY) != 0) : nullptr;
    if (!atom)
        return nullptr;
    // With three items sharing one name entry, the first goes through ZS2Item::take below and
    // stores its definition; the second and third are built here without a look-up by name.
    if (name->definition) {
        ZS2Item* item = new ZS2Item(name->definition, nullptr);
        item->add(atom);
        return item;
    }
    ZS2Item* item = ZS2Item::take(name->text.c_str(), atom);
    if (!item) {
        secs_jni::noteFault("illegal item name (" + name->text + ")");
        return nullptr;
    }
    name->definition = item->definition();
    return item;
}

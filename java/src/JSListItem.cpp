/*
 * Converts whole trees of items, between nested list items, Java SECSList nodes and bulk records.
 * Each direction walks the members in order, calls itself for a nested list and leaves plain items
 * to JSItem. Records may also hold references to Java objects, which take the ordinary Java
 * conversion. The first member that fails stops the walk, and the failure passes up through every
 * level. The Java conversions need the handles stored by init.
 */
#include "JSListItem.h"

#include <cstdint>
#include <memory>

#include "JSItem.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "detail/ConversionFault.h"
#include "z_value.h"
#include "zellib.h"

namespace {

const char* const kListClass = "com/talvik/secs/SECSList";
const char* const kNodeClass = "javax/swing/tree/DefaultMutableTreeNode";

// Local references one member needs at most at once (nested lists push
// frames of their own).
const jint kMemberFrame = 8;

}  // namespace

JSListItem* JSListItem::instance()
{
    static JSListItem converter;
    return &converter;
}

void JSListItem::init(JNIEnv* env)
{
    prepare(env, [this](JNIEnv* e) {
        m_listClass = findClass(e, kListClass);
        m_ctor = method(e, m_listClass, kListClass, "<init>", "()V");
        m_add = method(e, m_listClass, kListClass, "add", "(Lcom/talvik/secs/SECSItem;)V");
        m_childCount = method(e, m_listClass, kListClass, "getChildCount", "()I");
        m_childAt = method(e, m_listClass, kListClass, "getChildAt", "(I)Ljavax/swing/tree/TreeNode;");
        m_nodeClass = findClass(e, kNodeClass);
        m_userObject = field(e, m_nodeClass, kNodeClass, "userObject", "Ljava/lang/Object;");
    });
}

bool JSListItem::isList(jobject node) const
{
    // JNI reports null as an instance of every class, so without the null test a missing node
    // would pass for a list.
    return node && secs_jni::env()->IsInstanceOf(node, m_listClass);
}

jobject JSListItem::makeListObj()
{
    Z_TRACE("JSListItem::makeListObj");
    JNIEnv* env = secs_jni::env();
    jobject list = env->NewObject(m_listClass, m_ctor);
    return secs_jni::failed(env) ? nullptr : list;
}

// A member as a Java node: a nested list item as a filled SECSList, any other
// member as its SECSItem.
jobject JSListItem::memberObj(const ZS2Item* member)
{
    const ZS2ListItem* nested = dynamic_cast<const ZS2ListItem*>(member);
    if (!nested)
        return JSItem::instance()->toItemObj(member);
    secs_jni::ItemScope::format(Z_LIST);
    jobject list = makeListObj();
    // The nested list is a local reference in the frame of the calling loop, which lets it live
    // until it has been added to its parent.
    if (!list || toItemObj(nested, list) < 0)
        return nullptr;
    return list;
}

int JSListItem::toItemObj(const ZS2ListItem* listItem, jobject list)
{
    Z_TRACE("JSListItem::toItemObj");
    JNIEnv* env = secs_jni::env();
    int index = 0;
    for (const ZS2Item* member : listItem->items()) {
        // Positions count from 0 within each list, and a nested list starts its own count.
        secs_jni::ItemScope position(index++);
        secs_jni::LocalFrame frame(env, kMemberFrame);
        if (!frame.ok())
            return -1;
        jobject node = memberObj(member);
        // On failure the members added before this one stay in the Java list, so a caller that
        // gets -1 has to discard it.
        if (!node)
            return -1;
        env->CallVoidMethod(list, m_add, node);
        if (secs_jni::failed(env))
            return -1;
    }
    return 0;
}

int JSListItem::toItem(jobject list, ZS2ListItem* listItem)
{
    Z_TRACE("JSListItem::toItem");
    JNIEnv* env = secs_jni::env();
    jint count = env->CallIntMethod(list, m_childCount);
    if (secs_jni::failed(env))
        return -1;
    for (jint i = 0; i < count; ++i) {
        secs_jni::ItemScope position(i);
        secs_jni::LocalFrame frame(env, kMemberFrame);
        if (!frame.ok())
            return -1;
        jobject child = env->CallObjectMethod(list, m_childAt, i);
        if (secs_jni::failed(env))
            return -1;
        if (appendMember(_ft, child, i, listItem) < 0)
            return -1;
    }
    return 0;
}

// A nested SECSList becomes a nested list item; any other tree node holding a
// SECSItem in its "userObject" (a SECSItem itself does) becomes a plain
// member.
int JSListItem::appendMember(const _FunctionTracer& tracer, jobject child, int index,
                             ZS2ListItem* listItem)
{
    if (isList(child)) {
        secs_jni::ItemScope::format(Z_LIST);
        std::unique_ptr<ZS2ListItem> nested(new ZS2ListItem);
        // The nested list is filled completely before it joins the parent. If a member fails, the
        // smart pointer destroys it and the parent never sees it.
        if (toItem(child, nested.get()) < 0)
            return -1;
        listItem->add(nested.release());
        return 0;
    }
    JNIEnv* env = secs_jni::env();
    // A SECSList never gets this far, and a null child or an object that is no tree node ends up
    // as a null user object, which is reported with its position.
    jobject userObject = (child && env->IsInstanceOf(child, m_nodeClass))
                             ? env->GetObjectField(child, m_userObject)
                             : nullptr;
    if (!userObject) {
        secs_jni::report(tracer, "Member object not found (%d)\n", index);
        return -1;
    }
    ZS2Item* item = JSItem::instance()->toItem(userObject);
    if (!item)
        return -1;
    listItem->add(item);
    return 0;
}

bool JSListItem::toBulk(const ZS2ListItem* listItem, secs_jni::BulkOut& out)
{
    Z_TRACE_CTOR("JSListItem::toBulk");
    secs_jni::ItemScope::format(Z_LIST);
    out.u8(secs_jni::kBulkList);
    // The member count comes first, since listFromBulk reads it before the members. For a list of
    // two plain items the output is the list tag, the count 2 and then two item records.
    out.u32(static_cast<std::uint32_t>(listItem->items().size()));
    int index = 0;
    for (const ZS2Item* member : listItem->items()) {
        secs_jni::ItemScope position(index++);
        const ZS2ListItem* nested = dynamic_cast<const ZS2ListItem*>(member);
        if (!(nested ? toBulk(nested, out) : JSItem::instance()->toBulk(member, out)))
            return false;
    }
    return true;
}

ZS2Item* JSListItem::fromBulk(secs_jni::BulkIn& in)
{
    Z_TRACE_CTOR("JSListItem::fromBulk");
    unsigned tag = 0;
    if (!in.u8(tag))
        return nullptr;
    // The tag is used up here, so each reader starts at the field behind it: the member count, the
    // name index or the object index. An unknown tag gives null, because the length of such a
    // record cannot be known.
    switch (tag) {
    case secs_jni::kBulkList:
        return listFromBulk(in);
    case secs_jni::kBulkItem:
        return JSItem::instance()->fromBulk(in);
    case secs_jni::kBulkObjectItem:
    case secs_jni::kBulkObjectList:
        return objectFromBulk(in, tag == secs_jni::kBulkObjectList);
    default:
        return nullptr;
    }
}

ZS2ListItem* JSListItem::listFromBulk(secs_jni::BulkIn& in)
{
    secs_jni::ItemScope::format(Z_LIST);
    std::uint32_t count = 0;
    if (!in.u32(count))
        return nullptr;
    std::unique_ptr<ZS2ListItem> list(new ZS2ListItem);
    for (std::uint32_t i = 0; i < count; ++i) {
        secs_jni::ItemScope position(static_cast<int>(i));
        // This call returns here for a nested list, so one record can hold a whole tree. Members
        // read before a failure are destroyed with the list.
        ZS2Item* member = fromBulk(in);
        if (!member)
            return nullptr;
        list->add(member);
    }
    return list.release();
}

// The Java side leaves to the member-by-member conversion what is not of its
// plain classes; that conversion gives the same result and reports the same
// texts as for any other Java object.
ZS2Item* JSListItem::objectFromBulk(secs_jni::BulkIn& in, bool list)
{
    std::uint32_t index = 0;
    jobject object = in.u32(index) ? in.object(index) : nullptr;
    if (!object)
        return nullptr;
    ZS2Item* item = nullptr;
    if (!list) {
        item = JSItem::instance()->toItem(object);
    } else {
        secs_jni::ItemScope::format(Z_LIST);
        std::unique_ptr<ZS2ListItem> members(new ZS2ListItem);
        // Only a result of 0 releases the members; after -1 the partly filled list is destroyed
        // and the item stays null.
        if (toItem(object, members.get()) == 0)
            item = members.release();
    }
    // No local frame is opened on this path, so the reference is released by hand; otherwise a
    // message with many such objects would pile them up.
    secs_jni::env()->DeleteLocalRef(object);
    return item;
}

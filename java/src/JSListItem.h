// The converter between list items (ZS2ListItem) and Java lists
// ("com/talvik/secs/SECSList", a tree node whose children are its members: a
// plain member is a node whose "userObject" is its "com/talvik/secs/SECSItem",
// a nested list is a SECSList). SECSList derives from SECSItem, so a nested
// list is appended through the same "add" as an item.
//
// Ownership: toItem appends new members to the list item, which owns them;
// after a failure the members appended so far stay in it, and the caller
// destroys the list item. Java objects made are local references of the
// caller's frame; each member is converted in a local frame of its own.
//
// Thread safety: as for every converter (JSAtom.h).
#ifndef JSLISTITEM_H
#define JSLISTITEM_H

#include <jni.h>

#include "detail/BulkForm.h"
#include "detail/JniSupport.h"

class ZS2Item;
class ZS2ListItem;
struct _FunctionTracer;

class JSListItem : protected secs_jni::ClassCache {
public:
    // The process-wide converter.
    static JSListItem* instance();

    // Looks up the list class and its members on the first call; throws
    // std::runtime_error naming what is missing.
    void init(JNIEnv* env);
    using ClassCache::ready;

    // Whether node is a "com/talvik/secs/SECSList".
    bool isList(jobject node) const;
    // A new, empty "com/talvik/secs/SECSList"; null on failure.
    jobject makeListObj();
    // Appends the list item's members to the Java list, nested list items as
    // nested lists: 0, or -1 on failure.
    int toItemObj(const ZS2ListItem* listItem, jobject list);
    // Appends to the list item one member per child of the Java list: 0, or
    // -1 on failure (reported).
    int toItem(jobject list, ZS2ListItem* listItem);

    // The list item and its members, nested ones too, as an item record of
    // the bulk form (detail/BulkForm.h); false, with the fault noted, when a
    // member cannot be converted.
    bool toBulk(const ZS2ListItem* listItem, secs_jni::BulkOut& out);
    // A new item from the next item record of the bulk form, of any tag: a
    // list item with its members, a plain item, or the item or list item
    // converted member by member from the Java object the record names.
    // Null, with the fault noted, on failure.
    ZS2Item* fromBulk(secs_jni::BulkIn& in);

private:
    JSListItem() = default;
    jobject memberObj(const ZS2Item* member);
    int appendMember(const _FunctionTracer& tracer, jobject child, int index, ZS2ListItem* listItem);
    ZS2ListItem* listFromBulk(secs_jni::BulkIn& in);
    ZS2Item* objectFromBulk(secs_jni::BulkIn& in, bool list);

    jclass m_listClass = nullptr;
    jmethodID m_ctor = nullptr;           // "()V"
    jmethodID m_add = nullptr;            // "add" "(Lcom/talvik/secs/SECSItem;)V"
    jmethodID m_childCount = nullptr;     // "getChildCount" "()I"
    jmethodID m_childAt = nullptr;        // "getChildAt" "(I)Ljavax/swing/tree/TreeNode;"
    jclass m_nodeClass = nullptr;         // javax.swing.tree.DefaultMutableTreeNode
    jfieldID m_userObject = nullptr;      // its "userObject" "Ljava/lang/Object;"
};

#endif

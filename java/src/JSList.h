// The list value converter (format code 0): a SECS-II list held whole as the
// value of one plain item, as a java.util.ArrayList of its members' Java
// values (nested lists as nested ArrayLists). From Java, each member's format
// is chosen by its own class (JSAtom::converterOf): a String is ASCII, a
// Short I2, a byte array binary, an Int1 or Int1[] I1, a short[] an I2 array,
// an ArrayList a nested list, and so on. A list value is never an array.
#ifndef JSLIST_H
#define JSLIST_H

#include "JSAtom.h"

class JSList : public JSAtom {
public:
    // The process-wide converter.
    static JSList* instance();

    jobject toObj(const ZS2Atom* atom) override;
    jobject toItemObj(const ZS2Atom* atom, jstring name) override;
    // A new list atom that owns its members.
    ZS2Atom* toAtom(jobject value) override;
    ZS2Atom* toArray(jobject array) override;
    bool takes(jobject value) const override;
    ZS2Atom* memberAtom(jobject value) override;
    bool toBulk(const ZS2Atom* atom, secs_jni::BulkOut& out) override;
    ZS2Atom* fromBulk(secs_jni::BulkIn& in, bool array) override;

protected:
    void lookUp(JNIEnv* env) override;

private:
    jmethodID m_listCtor = nullptr;  // ArrayList "()V"
    jmethodID m_add = nullptr;       // ArrayList "add" "(Ljava/lang/Object;)Z"
    jmethodID m_itemCtor = nullptr;  // "(Ljava/lang/String;Ljava/util/ArrayList;)V"
};

#endif

// The value converter of one SECS-II format: turns atoms (the library's values)
// into the Java value objects of the format and back. One process-wide
// converter per format derives from JSAtom; JSAtom::converterFor finds it by
// format code, JSAtom::converterOf by the class of a Java value.
//
// Java forms of a format (the value object, an array of them, the item
// constructors) are listed with each converter. A value of several elements
// (count 2 or more) is an array; list, binary and text values are never
// arrays.
//
// Ownership: atoms returned are new and the caller's; jobjects returned are
// new local references of the caller's frame; atoms given stay the caller's.
//
// Thread safety: init may run on any thread; afterwards a converter holds
// only immutable look-up results and converts on the calling thread with that
// thread's JNI environment (see detail/JniSupport.h), so threads may convert
// at once. Conversions need a successful init first.
#ifndef JSATOM_H
#define JSATOM_H

#include <jni.h>

#include "detail/BulkForm.h"
#include "detail/JniSupport.h"
#include "zellib.h"

class ZS2Atom;

class JSAtom : protected secs_jni::ClassCache {
public:
    virtual ~JSAtom();

    // The atom's value as a Java value object (the members of a list value):
    // null on failure.
    virtual jobject toObj(const ZS2Atom* atom) = 0;
    // A new "com/talvik/secs/SECSItem" of that name holding the atom's value;
    // an empty value gives an item of the format with a null value. Null on
    // failure.
    virtual jobject toItemObj(const ZS2Atom* atom, jstring name) = 0;
    // A new single-value atom from a Java value object; a null value gives
    // the empty atom of the format. Null for an object of another class
    // (reported) or on failure.
    virtual ZS2Atom* toAtom(jobject value) = 0;
    // A new array atom from a Java array of the format's values; null for a
    // format without an array form (list, binary, the texts: reported as
    // "Illegal array type(%d).\n" with the code and the array flag), for a
    // null or foreign array or element (reported), or on failure.
    virtual ZS2Atom* toArray(jobject array) = 0;
    // Whether the object is one of the format's Java forms (a value object,
    // or an array of them): it picks the format of a member of a list value.
    virtual bool takes(jobject value) const = 0;
    // The atom of a list-value member that this converter takes.
    virtual ZS2Atom* memberAtom(jobject value) = 0;

    // The atom as a value record of the bulk form (detail/BulkForm.h), its
    // format byte first; false when the atom is not of the format's classes
    // (reported for list members).
    virtual bool toBulk(const ZS2Atom* atom, secs_jni::BulkOut& out) = 0;
    // A new atom from a value record of the format whose format byte has
    // been read: the array form (ZS2Array) when array is set, otherwise the
    // single value. Null when the record is short or malformed.
    virtual ZS2Atom* fromBulk(secs_jni::BulkIn& in, bool array) = 0;

    // Looks up the format's Java classes and members on the first call (they
    // are kept for the process), and stores env as the calling thread's
    // environment. itemClass is "com/talvik/secs/SECSItem", borrowed. Throws
    // std::runtime_error naming a missing class or member.
    void init(JNIEnv* env, jclass itemClass);
    using ClassCache::ready;

    // The converter of a format code (its low six bits; the array flag is
    // ignored). Any other code logs "Illegal format code(%d)" at error
    // priority and gives null.
    static JSAtom* converterFor(int code);
    // The converter that takes the Java value (see takes), or null.
    static JSAtom* converterOf(jobject value);
    // Every value converter, in the order of their format codes.
    static JSAtom* const* all(unsigned& count);

protected:
    JSAtom() = default;

    // The format's own classes and members, looked up after initClass.
    virtual void lookUp(JNIEnv* env) = 0;

    // A new item of the format code with a null value, through the item
    // constructor "(Ljava/lang/String;ILjava/lang/Object;)V".
    jobject noValueItem(jstring name, int code);
    // A new item through the constructor ctor with the name and one further
    // argument.
    jobject newItem(jmethodID ctor, jstring name, jvalue argument);
    bool isInstance(jobject object, jclass cls) const;
    // Reports "Parse error (\"<type>\" other object found)\n" through the
    // tracer of the operation: a Java value of a class the format does not
    // take.
    static void foreignObject(const _FunctionTracer& tracer, const char* type);

    jclass m_itemClass = nullptr;       // borrowed from JSItem
    jmethodID m_itemGeneral = nullptr;  // "(Ljava/lang/String;ILjava/lang/Object;)V"
    jclass m_arrayListClass = nullptr;
    jmethodID m_size = nullptr;         // "size" "()I"
    jmethodID m_get = nullptr;          // "get" "(I)Ljava/lang/Object;"
    jclass m_objectArrayClass = nullptr;  // "[Ljava/lang/Object;"

private:
    void initClass(JNIEnv* env, jclass itemClass);
};

#endif

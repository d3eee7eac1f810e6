// The binary value converter (format code 8, octal 10): all the bytes of a
// value as one Java byte array. From Java it takes a byte array, or an object
// array whose every element is a java.lang.Byte. A binary value is never an
// array of several values: it is always all its bytes.
#ifndef JSBINARY_H
#define JSBINARY_H

#include "JSAtom.h"

class JSBinary : public JSAtom {
public:
    // The process-wide converter.
    static JSBinary* instance();

    // A byte array of the atom's bytes.
    jobject toObj(const ZS2Atom* atom) override;
    jobject toItemObj(const ZS2Atom* atom, jstring name) override;
    ZS2Atom* toAtom(jobject value) override;
    ZS2Atom* toArray(jobject array) override;
    bool takes(jobject value) const override;
    ZS2Atom* memberAtom(jobject value) override;
    bool toBulk(const ZS2Atom* atom, secs_jni::BulkOut& out) override;
    ZS2Atom* fromBulk(secs_jni::BulkIn& in, bool array) override;

protected:
    void lookUp(JNIEnv* env) override;

private:
    ZS2Atom* fromBytes(jobject array);
    ZS2Atom* fromByteObjects(const _FunctionTracer& tracer, jobject array);

    jclass m_byteClass = nullptr;        // java.lang.Byte
    jmethodID m_byteValue = nullptr;     // "byteValue" "()B"
    jclass m_bytesClass = nullptr;       // byte[]
    jclass m_byteObjectsClass = nullptr; // Byte[]
    jmethodID m_itemCtor = nullptr;      // "(Ljava/lang/String;[B)V"
};

#endif

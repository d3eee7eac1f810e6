// The JIS-8 value converter (format code 17, octal 21): the binding's own
// com.talvik.secs.Jis values, which hold the text's bytes as they are (no
// terminator, no character conversion).
#ifndef JSJIS_H
#define JSJIS_H

#include "JSAtom.h"

class JSJis : public JSAtom {
public:
    // The process-wide converter.
    static JSJis* instance();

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
    jclass m_jisClass = nullptr;
    jmethodID m_jisCtor = nullptr;    // "([B)V"
    jmethodID m_getBytes = nullptr;   // "()[B"
    jmethodID m_itemCtor = nullptr;   // "(Ljava/lang/String;Lcom/talvik/secs/Jis;)V"
};

#endif

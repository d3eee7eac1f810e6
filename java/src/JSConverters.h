// Set-up of every converter between Java message objects and the library's
// messages (JSMessage, JSListItem, JSItem and the value converters of JSAtom).
//
// Call initConverters with the calling thread's JNI environment before the
// thread converts (each native entry point does, first thing). The Java
// classes and members are looked up on the first successful call only and
// kept as global references for the process; later calls just record the
// thread's environment, so they are cheap.
#ifndef JSCONVERTERS_H
#define JSCONVERTERS_H

#include <jni.h>

// Initializes, in this order, the message converter, the list-item converter,
// the item converter and every value converter. A look-up that fails throws
// std::runtime_error naming the missing class, or the member and its JNI
// signature, after clearing the pending Java error; the converters then stay
// unusable (conversions give null or -1) until a later call succeeds.
// Any thread.
void initConverters(JNIEnv* env);

// Whether every converter has looked its Java classes up.
bool convertersReady();

#endif

// Registration of the built-in SEMI E5 definitions of streams 1 to 18: 310
// item definitions, the members of the six recursive list definitions, and
// 424 message definitions with their body layouts.
#ifndef ZS2DEFINEMESSAGE_H
#define ZS2DEFINEMESSAGE_H

class ZS2MessageType;

class ZS2DefineMessage {
public:
    // Registers everything in the two dictionaries: 0, or -1 when a recursive
    // list definition could not be linked (the messages are then not
    // registered). Running it again gives the same definitions: an item
    // definition changed since (by a definition file) is changed back in
    // place, a message definition changed since is replaced, and one still
    // the same stays as it is (nothing is retired). Runs in the thread that
    // initializes a device, while other devices may decode with the
    // definitions; two registrations must not run at the same time.
    static int define();

    // Appends the layout written in list notation to type's body: blank
    // separated item names, L[...] for an anonymous list definition (owned by
    // type), for example "L[DATAID CEID L[L[RPTID L[V]]]]".
    // 0, or -1 for an unknown item name or unbalanced brackets.
    static int addBody(ZS2MessageType* type, const char* notation);

    static int defineItems();
    static int makeItemtypeReference();
    static int defineMessages();
};

#endif

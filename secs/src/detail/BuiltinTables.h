// The built-in definition tables (internal).
#ifndef SECS_DETAIL_BUILTINTABLES_H
#define SECS_DETAIL_BUILTINTABLES_H

namespace secs_detail {

struct BuiltinItemRow {
    unsigned mask;          // allowed formats
    int defaultFormat;      // format code
    bool object;            // a list definition decoded as attribute structures
    const char* names;      // blank-separated item names
};

struct BuiltinReferenceRow {
    const char* list;
    const char* identifier;
    const char* data;
};

struct BuiltinStreamRow {
    int stream;
    const char* functions;  // "F<n> <flags> [CATEGORY]" separated by ';'
    const char* bodies;     // "F<n>: <body>" separated by ';'
};

extern const BuiltinItemRow kBuiltinItems[];
extern const unsigned kBuiltinItemRows;
extern const BuiltinReferenceRow kBuiltinReferences[];
extern const unsigned kBuiltinReferenceRows;
extern const BuiltinStreamRow kBuiltinStreams[];
extern const unsigned kBuiltinStreamRows;

}  // namespace secs_detail

#endif

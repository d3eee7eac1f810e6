// The trace names of the operations of an item class that is built on a
// shared template ("ZS2Int4::print" and the like), as a row of literals per
// class. Internal to the library.
#ifndef SECS_DETAIL_ATOMNAMES_H
#define SECS_DETAIL_ATOMNAMES_H

namespace secs_detail {

// The operations, as indices into a class's names.
enum AtomOperation {
    OP_CONSTRUCT, OP_DESTRUCT, OP_ASSIGN, OP_VALUE, OP_INITV, OP_INITNULL, OP_DUMP, OP_PRINT,
    OP_GET, OP_SET, OP_GET_STREAM_DATA, OP_SET_STREAM_DATA, OP_FACTORY, OP_REPLICATE,
    OP_COUNT
};

// The names of Class's operations, in the order of AtomOperation.
#define SECS_ATOM_NAMES(Class)                                                           \
    {                                                                                    \
        #Class "::" #Class, #Class "::~" #Class, #Class "::operator=", #Class "::value", \
        #Class "::initv", #Class "::initNull", #Class "::dump", #Class "::print",        \
        #Class "::get", #Class "::set", #Class "::getStreamData",                        \
        #Class "::setStreamData", #Class "::factory", #Class "::replicate"               \
    }

}  // namespace secs_detail

#endif

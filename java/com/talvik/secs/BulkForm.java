package com.talvik.secs;

/**
 * The tags and markers of the bulk form in which the native library and {@link ItemReader}
 * and {@link ItemWriter} hand over a whole message body in one byte block (its layout is
 * described beside the natives, in java/src/detail/BulkForm.h). Numbers are big-endian.
 */
final class BulkForm {
    /** Item records: a list of item records, a plain item, an item without value. */
    static final int LIST = 0;
    static final int ITEM = 1;
    static final int NO_VALUE = 2;
    /** From Java only: an item, or a list, that the natives convert member by member. */
    static final int OBJECT_ITEM = 3;
    static final int OBJECT_LIST = 4;
    /** In place of a count or a string index: a null value. */
    static final int NONE = 0xFFFFFFFF;

    private BulkForm() {}
}

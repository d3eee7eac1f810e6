package com.talvik.secs;

import java.lang.reflect.Array;
import java.util.ArrayList;
import java.util.List;
import javax.swing.tree.DefaultMutableTreeNode;

/**
 * One named SECS-II data item of a message: its item name ({@link #m_name}), its
 * format code ({@link #m_type}, with {@link #ARRAY} added when the value holds
 * several elements) and its value ({@link #m_value}).
 *
 * <p>The value object by format: {@code ArrayList} of member values (L), {@code byte[]}
 * (B; an array of {@code Byte} is read too), {@code Boolean} or {@code boolean[]} (BOOLEAN),
 * {@code String} (A and 2-byte characters), {@link Jis} (J), {@code Short} or {@code short[]}
 * (I2), {@code Integer} or {@code int[]} (I4), {@code Long} or {@code long[]} (I8),
 * {@code Float} or {@code float[]} (F4), {@code Double} or {@code double[]} (F8), and the
 * binding's own {@link Int1}, {@link UInt1}, {@link UShort}, {@link UInteger}, {@link ULong}
 * or arrays of them (I1, U1, U2, U4, U8). Where a format has a boxed Java type, an array
 * of boxes is read as well as the primitive array. A null value is the empty value of
 * the format. The constructors below pick the format from the value's type.
 *
 * <p>An item is a tree node, so that it can be a member of a {@link SECSList}; its
 * {@code userObject} is the item itself. Items are not synchronised.
 */
public class SECSItem extends DefaultMutableTreeNode {
    private static final long serialVersionUID = 1L;

    public static final int LIST = 0;
    public static final int BINARY = 8;
    public static final int BOOLEAN = 9;
    public static final int ASCII = 16;
    public static final int JIS = 17;
    public static final int UNICODE = 18;
    public static final int I8 = 24;
    public static final int I1 = 25;
    public static final int I2 = 26;
    public static final int I4 = 28;
    public static final int F8 = 32;
    public static final int F4 = 36;
    public static final int U8 = 40;
    public static final int U1 = 41;
    public static final int U2 = 42;
    public static final int U4 = 44;
    /** Added to the format code of a value of several numeric or boolean elements. */
    public static final int ARRAY = 0x40;

    /** The item name, as the message definitions name it. */
    public String m_name;
    /** The format code, with {@link #ARRAY} for an array value. */
    public int m_type;
    /** The value object of the format, or null for an empty value. */
    public Object m_value;

    /** An item of any format code and value object. */
    public SECSItem(String name, int type, Object value) {
        userObject = this;
        m_name = name;
        m_type = type;
        m_value = value;
    }

    public SECSItem(String name, ArrayList<?> value) { this(name, LIST, value); }
    public SECSItem(String name, byte[] value) { this(name, BINARY, value); }
    public SECSItem(String name, boolean value) { this(name, BOOLEAN, Boolean.valueOf(value)); }
    public SECSItem(String name, boolean[] value) { this(name, BOOLEAN | ARRAY, value); }
    public SECSItem(String name, String value) { this(name, ASCII, value); }
    public SECSItem(String name, Jis value) { this(name, JIS, value); }
    public SECSItem(String name, short value) { this(name, I2, Short.valueOf(value)); }
    public SECSItem(String name, short[] value) { this(name, I2 | ARRAY, value); }
    public SECSItem(String name, int value) { this(name, I4, Integer.valueOf(value)); }
    public SECSItem(String name, int[] value) { this(name, I4 | ARRAY, value); }
    public SECSItem(String name, long value) { this(name, I8, Long.valueOf(value)); }
    public SECSItem(String name, long[] value) { this(name, I8 | ARRAY, value); }
    public SECSItem(String name, float value) { this(name, F4, Float.valueOf(value)); }
    public SECSItem(String name, float[] value) { this(name, F4 | ARRAY, value); }
    public SECSItem(String name, double value) { this(name, F8, Double.valueOf(value)); }
    public SECSItem(String name, double[] value) { this(name, F8 | ARRAY, value); }
    public SECSItem(String name, Int1 value) { this(name, I1, value); }
    public SECSItem(String name, Int1[] value) { this(name, I1 | ARRAY, value); }
    public SECSItem(String name, UInt1 value) { this(name, U1, value); }
    public SECSItem(String name, UInt1[] value) { this(name, U1 | ARRAY, value); }
    public SECSItem(String name, UShort value) { this(name, U2, value); }
    public SECSItem(String name, UShort[] value) { this(name, U2 | ARRAY, value); }
    public SECSItem(String name, UInteger value) { this(name, U4, value); }
    public SECSItem(String name, UInteger[] value) { this(name, U4 | ARRAY, value); }
    public SECSItem(String name, ULong value) { this(name, U8, value); }
    public SECSItem(String name, ULong[] value) { this(name, U8 | ARRAY, value); }

    public String getName() { return m_name; }
    public int getType() { return m_type; }
    /** The format code without {@link #ARRAY}. */
    public int getFormat() { return m_type & 0x3F; }
    public boolean isArray() { return (m_type & ARRAY) != 0; }
    public Object getValue() { return m_value; }

    /** The SML name of a format code ("L", "B", "BOOLEAN", "A", "J", "UNICODE", "I1" ... "F8"). */
    public static String formatName(int type) {
        switch (type & 0x3F) {
            case LIST: return "L";
            case BINARY: return "B";
            case BOOLEAN: return "BOOLEAN";
            case ASCII: return "A";
            case JIS: return "J";
            case UNICODE: return "UNICODE";
            case I8: return "I8";
            case I1: return "I1";
            case I2: return "I2";
            case I4: return "I4";
            case F8: return "F8";
            case F4: return "F4";
            case U8: return "U8";
            case U1: return "U1";
            case U2: return "U2";
            case U4: return "U4";
            default: return "?" + (type & 0x3F);
        }
    }

    /** The item on one line: name, format and value, as in {@code SVID: U4 1 2 3}. */
    @Override
    public String toString() {
        StringBuilder out = new StringBuilder();
        appendTo(out, 0);
        return out.substring(0, out.length() - 1);
    }

    /** Appends this item (and, for a list, its members) at the given depth, one line each. */
    void appendTo(StringBuilder out, int depth) {
        indent(out, depth);
        out.append(m_name).append(": ").append(formatName(m_type));
        if (m_value != null)
            appendValue(out.append(' '), m_value);
        out.append('\n');
    }

    static void indent(StringBuilder out, int depth) {
        for (int i = 0; i < depth; ++i)
            out.append("  ");
    }

    /** Texts quoted, bytes in hexadecimal, arrays as their elements, lists in braces. */
    static void appendValue(StringBuilder out, Object value) {
        if (value instanceof String || value instanceof Jis) {
            out.append('"').append(value).append('"');
        } else if (value instanceof byte[]) {
            byte[] bytes = (byte[]) value;
            for (int i = 0; i < bytes.length; ++i)
                out.append(i == 0 ? "" : " ").append(String.format("0x%02X", bytes[i] & 0xFF));
        } else if (value instanceof List) {
            out.append('{');
            for (Object member : (List<?>) value)
                appendValue(out.append(' '), member);
            out.append(" }");
        } else if (value != null && value.getClass().isArray()) {
            for (int i = 0; i < Array.getLength(value); ++i)
                appendValue(out.append(i == 0 ? "" : " "), Array.get(value, i));
        } else {
            out.append(value);
        }
    }

    // Typed readers by index path. A path starts at this item: each index picks a member
    // of the list reached so far (getInt(1, 0) is member 0 of member 1); no index is the
    // item itself. A path that does not fit, or an item of another format, throws a
    // SECSPathException that names the path and what is there. SECSMessage has the same
    // readers, from its top item.

    /** The item or list at the path. */
    public SECSItem getItem(int... path) { return itemAt(this, null, path); }
    /** The list at the path. */
    public SECSList getList(int... path) { return listAt(this, null, path); }
    /** The text of the A, J or 2-byte character item at the path. */
    public String getString(int... path) { return stringAt(this, null, path); }
    /** The one value of the integer item (I1 to I8, U1 to U8) at the path; it must fit an int. */
    public int getInt(int... path) { return intAt(this, null, path); }
    /** The one value of the integer item at the path; a U8 above Long.MAX_VALUE does not fit. */
    public long getLong(int... path) { return longAt(this, null, path); }
    /** Every value of the integer item at the path (none for an empty value). */
    public long[] getLongs(int... path) { return longsAt(this, null, path); }
    /** The one value of the F4, F8 or integer item at the path. */
    public double getDouble(int... path) { return doubleAt(this, null, path); }
    /** The one value of the BOOLEAN item at the path. */
    public boolean getBoolean(int... path) { return booleanAt(this, null, path); }
    /** The bytes of the binary item at the path. */
    public byte[] getBytes(int... path) { return bytesAt(this, null, path); }

    /** {@code [1, 0]}. */
    static String pathText(int[] path) {
        StringBuilder out = new StringBuilder("[");
        for (int i = 0; i < path.length; ++i)
            out.append(i == 0 ? "" : ", ").append(path[i]);
        return out.append(']').toString();
    }

    private static SECSPathException misfit(String where, int[] path, String problem) {
        return new SECSPathException(where, path, problem);
    }

    /** An item as the readers name it: {@code MDLN: A} or {@code L[2]}. */
    private static String describe(SECSItem item) {
        if (item instanceof SECSList)
            return "L[" + ((SECSList) item).size() + "]";
        return item.m_name + ": " + formatName(item.m_type);
    }

    static SECSItem itemAt(SECSItem root, String where, int[] path) {
        SECSItem at = root;
        for (int step = 0; step < path.length; ++step) {
            String reached = pathText(java.util.Arrays.copyOf(path, step));
            if (!(at instanceof SECSList))
                throw misfit(where, path, reached + " is " + describe(at) + ", no list");
            SECSList list = (SECSList) at;
            int index = path[step];
            if (index < 0 || index >= list.size())
                throw misfit(where, path, reached + " is L[" + list.size() + "], without member " + index);
            at = list.get(index);
            if (at == null)
                throw misfit(where, path, "member " + index + " of " + reached + " is no item");
        }
        return at;
    }

    static SECSList listAt(SECSItem root, String where, int[] path) {
        SECSItem item = itemAt(root, where, path);
        if (!(item instanceof SECSList))
            throw misfit(where, path, describe(item) + ", no list");
        return (SECSList) item;
    }

    /** The item at the path, which must have one of the formats (said as expected). */
    private static SECSItem formatAt(SECSItem root, String where, int[] path, String expected, int... formats) {
        SECSItem item = itemAt(root, where, path);
        for (int format : formats)
            if (item.getFormat() == format && !(item instanceof SECSList))
                return item;
        throw misfit(where, path, describe(item) + ", not " + expected);
    }

    private static final int[] INTEGERS = {I1, I2, I4, I8, U1, U2, U4, U8};
    private static final int[] NUMBERS = {I1, I2, I4, I8, U1, U2, U4, U8, F4, F8};

    /** The elements of a value: an array's, a single value's one, none for null. */
    private static Object[] elements(Object value) {
        if (value == null)
            return new Object[0];
        if (!value.getClass().isArray())
            return new Object[] {value};
        Object[] out = new Object[Array.getLength(value)];
        for (int i = 0; i < out.length; ++i)
            out[i] = Array.get(value, i);
        return out;
    }

    /** The only element of the item's value. */
    private static Object single(SECSItem item, String where, int[] path) {
        Object[] all = elements(item.m_value);
        if (all.length != 1)
            throw misfit(where, path, describe(item) + " holds " + all.length + " values, not one");
        return all[0];
    }

    /** A whole number element; a U8 above Long.MAX_VALUE does not fit. */
    private static long whole(Object element, SECSItem item, String where, int[] path) {
        if (element instanceof ULong && ((ULong) element).longValue() < 0)
            throw misfit(where, path, describe(item) + " " + element + " does not fit a long");
        if (!(element instanceof Number))
            throw misfit(where, path, describe(item) + " holds " + element + ", no number");
        return ((Number) element).longValue();
    }

    static String stringAt(SECSItem root, String where, int[] path) {
        Object value = formatAt(root, where, path, "A, J or UNICODE", ASCII, JIS, UNICODE).m_value;
        return value == null ? "" : value.toString();
    }

    static int intAt(SECSItem root, String where, int[] path) {
        SECSItem item = formatAt(root, where, path, "an integer", INTEGERS);
        long value = whole(single(item, where, path), item, where, path);
        if (value != (int) value)
            throw misfit(where, path, describe(item) + " " + value + " does not fit an int");
        return (int) value;
    }

    static long longAt(SECSItem root, String where, int[] path) {
        SECSItem item = formatAt(root, where, path, "an integer", INTEGERS);
        return whole(single(item, where, path), item, where, path);
    }

    static long[] longsAt(SECSItem root, String where, int[] path) {
        SECSItem item = formatAt(root, where, path, "an integer", INTEGERS);
        Object[] all = elements(item.m_value);
        long[] out = new long[all.length];
        for (int i = 0; i < all.length; ++i)
            out[i] = whole(all[i], item, where, path);
        return out;
    }

    static double doubleAt(SECSItem root, String where, int[] path) {
        SECSItem item = formatAt(root, where, path, "a number", NUMBERS);
        Object element = single(item, where, path);
        if (!(element instanceof Number))
            throw misfit(where, path, describe(item) + " holds " + element + ", no number");
        return ((Number) element).doubleValue();
    }

    static boolean booleanAt(SECSItem root, String where, int[] path) {
        SECSItem item = formatAt(root, where, path, "BOOLEAN", BOOLEAN);
        Object element = single(item, where, path);
        if (!(element instanceof Boolean))
            throw misfit(where, path, describe(item) + " holds " + element + ", no boolean");
        return (Boolean) element;
    }

    static byte[] bytesAt(SECSItem root, String where, int[] path) {
        SECSItem item = formatAt(root, where, path, "B", BINARY);
        Object[] all = elements(item.m_value);
        byte[] out = new byte[all.length];
        for (int i = 0; i < all.length; ++i) {
            if (!(all[i] instanceof Byte))
                throw misfit(where, path, describe(item) + " holds " + all[i] + ", no byte");
            out[i] = (Byte) all[i];
        }
        return out;
    }
}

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
}

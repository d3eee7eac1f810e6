package com.talvik.secs;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import javax.swing.tree.TreeNode;

/**
 * Writes the body of a message to be sent in the bulk form ({@link BulkForm}), which the
 * natives decode in one pass: one byte block, and a table of the item names and 2-byte
 * character texts as strings. Called by the natives on the thread that sends.
 *
 * <p>Only the plain classes are written here: {@link SECSList} and {@link SECSItem} nodes,
 * {@code ArrayList} list values, and the value types of each format (the java.lang boxes and
 * primitive arrays, the binding's own number classes, {@link Jis}, {@code String}), read as
 * the member-by-member conversion reads them. Anything else (a subclass of a list or of
 * ArrayList, a value of another class, a null member, a name that is null, an unknown
 * format) is left to the natives' member-by-member conversion as a table entry: the item,
 * or the list holding a member that is no item, so that every text and result of that
 * conversion stays as it is. A message of a subclass of {@link SECSMessage} is converted by
 * the natives member by member as a whole.
 */
final class ItemWriter {
    private byte[] out = new byte[256];
    private int size;
    /** Entry 0 becomes the byte block. */
    private final ArrayList<Object> table = new ArrayList<Object>();
    private final HashMap<String, Integer> names = new HashMap<String, Integer>();
    private String lastName;
    private int lastIndex;

    private ItemWriter() { table.add(null); }

    /**
     * The bulk form: the byte block, then the table; null for a message of a subclass.
     * Clears {@link ConversionFault} for the conversion that starts.
     */
    static Object[] write(SECSMessage message) {
        ConversionFault.set(null);
        if (message.getClass() != SECSMessage.class)
            return null;
        ItemWriter writer = new ItemWriter();
        writer.body(message);
        writer.table.set(0, Arrays.copyOf(writer.out, writer.size));
        return writer.table.toArray();
    }

    /** A byte 0 (no body) or 1, then the top item or list. */
    private void body(SECSMessage message) {
        Object top = message.getUserObject();
        if (top == null && message.getChildCount() == 1 && message.getChildAt(0) instanceof SECSList)
            top = message.getChildAt(0);
        if (top == null) {
            u8(0);
            return;
        }
        u8(1);
        if (top instanceof SECSList)
            list((SECSList) top);
        else
            item(top);
    }

    private void list(SECSList list) {
        if (list.getClass() != SECSList.class) {
            object(BulkForm.OBJECT_LIST, list);
            return;
        }
        int start = size;
        int n = list.getChildCount();
        u8(BulkForm.LIST);
        u32(n);
        for (int i = 0; i < n; ++i) {
            TreeNode child = list.getChildAt(i);
            if (child instanceof SECSList) {
                list((SECSList) child);
            } else if (child != null && child.getClass() == SECSItem.class && ((SECSItem) child).getUserObject() != null) {
                item(((SECSItem) child).getUserObject());
            } else {
                size = start;
                object(BulkForm.OBJECT_LIST, list);
                return;
            }
        }
    }

    private void item(Object node) {
        if (!(node instanceof SECSItem) || ((SECSItem) node).m_name == null) {
            object(BulkForm.OBJECT_ITEM, node);
            return;
        }
        SECSItem item = (SECSItem) node;
        int start = size;
        u8(BulkForm.ITEM);
        u32(name(item.m_name));
        if (!value(item.m_type, item.m_value)) {
            size = start;
            object(BulkForm.OBJECT_ITEM, node);
        }
    }

    private void object(int tag, Object object) {
        u8(tag);
        u32(table.size());
        table.add(object);
    }

    private int name(String name) {
        if (name != lastName) {
            Integer index = names.get(name);
            if (index == null) {
                index = table.size();
                table.add(name);
                names.put(name, index);
            }
            lastName = name;
            lastIndex = index;
        }
        return lastIndex;
    }

    /** The value record of an item's value; false when it is not written here. */
    private boolean value(int type, Object value) {
        int code = type & 0x3F;
        boolean array = (type & SECSItem.ARRAY) != 0;
        if (value == null && !array)
            return empty(code);
        if (value == null)
            return false;
        switch (code) {
            case SECSItem.LIST:
            case SECSItem.BINARY:
            case SECSItem.ASCII:
            case SECSItem.JIS:
            case SECSItem.UNICODE:
                return !array && text(code, value);
            default:
                return numeric(code) && (array ? elements(code, value) : single(code, value));
        }
    }

    /** The empty value of a format, as a null value object gives it. */
    private boolean empty(int code) {
        switch (code) {
            case SECSItem.LIST:
            case SECSItem.BINARY:
            case SECSItem.ASCII:
            case SECSItem.JIS:
            case SECSItem.UNICODE:
                u8(code);
                u32(BulkForm.NONE);
                return true;
            default:
                if (!numeric(code))
                    return false;
                u8(code);
                u32(0);
                return true;
        }
    }

    /** A member of a list value, of the first format that takes its class. */
    private boolean member(Object value) {
        if (value instanceof ArrayList)
            return text(SECSItem.LIST, value);
        if (value instanceof byte[] || value instanceof Byte[])
            return text(SECSItem.BINARY, value);
        if (value instanceof String)
            return text(SECSItem.ASCII, value);
        if (value instanceof Jis)
            return text(SECSItem.JIS, value);
        int code = memberCode(value);
        if (code < 0)
            return false;
        return value.getClass().isArray() ? elements(code, value) : single(code, value);
    }

    private static int memberCode(Object value) {
        if (value instanceof Boolean || value instanceof boolean[] || value instanceof Boolean[]) return SECSItem.BOOLEAN;
        if (value instanceof Long || value instanceof long[] || value instanceof Long[]) return SECSItem.I8;
        if (value instanceof Int1 || value instanceof Int1[]) return SECSItem.I1;
        if (value instanceof Short || value instanceof short[] || value instanceof Short[]) return SECSItem.I2;
        if (value instanceof Integer || value instanceof int[] || value instanceof Integer[]) return SECSItem.I4;
        if (value instanceof Double || value instanceof double[] || value instanceof Double[]) return SECSItem.F8;
        if (value instanceof Float || value instanceof float[] || value instanceof Float[]) return SECSItem.F4;
        if (value instanceof ULong || value instanceof ULong[]) return SECSItem.U8;
        if (value instanceof UInt1 || value instanceof UInt1[]) return SECSItem.U1;
        if (value instanceof UShort || value instanceof UShort[]) return SECSItem.U2;
        if (value instanceof UInteger || value instanceof UInteger[]) return SECSItem.U4;
        return -1;
    }

    /** Lists, binary and the texts, from a value object of their own classes. */
    private boolean text(int code, Object value) {
        switch (code) {
            case SECSItem.LIST: {
                if (value.getClass() != ArrayList.class)
                    return false;
                ArrayList<?> list = (ArrayList<?>) value;
                int n = list.size();
                u8(code);
                u32(n);
                for (int i = 0; i < n; ++i)
                    if (!member(list.get(i)))
                        return false;
                return true;
            }
            case SECSItem.BINARY:
                return binary(value);
            case SECSItem.ASCII:
                if (!(value instanceof String))
                    return false;
                u8(code);
                bytes(latin1((String) value));
                return true;
            case SECSItem.JIS:
                if (!(value instanceof Jis))
                    return false;
                u8(code);
                bytes(((Jis) value).getBytes());
                return true;
            default:
                if (!(value instanceof String))
                    return false;
                u8(code);
                u32(table.size());
                table.add(value);
                return true;
        }
    }

    /** One byte per character; a character above U+00FF (each half of a surrogate pair too) is '?'. */
    private static byte[] latin1(String text) {
        byte[] b = new byte[text.length()];
        for (int i = 0; i < b.length; ++i) {
            char c = text.charAt(i);
            b[i] = (byte) (c <= 0xFF ? c : '?');
        }
        return b;
    }

    /** A byte[], or an Object[] all of whose elements are Byte objects. */
    private boolean binary(Object value) {
        if (value instanceof byte[]) {
            u8(SECSItem.BINARY);
            bytes((byte[]) value);
            return true;
        }
        if (!(value instanceof Object[]))
            return false;
        Object[] objects = (Object[]) value;
        byte[] b = new byte[objects.length];
        for (int i = 0; i < objects.length; ++i) {
            if (!(objects[i] instanceof Byte))
                return false;
            b[i] = (Byte) objects[i];
        }
        u8(SECSItem.BINARY);
        bytes(b);
        return true;
    }

    /** One value object of a numeric or boolean format. */
    private boolean single(int code, Object value) {
        if (!takes(code, value))
            return false;
        u8(code);
        u32(1);
        element(code, value);
        return true;
    }

    /**
     * The array form: a primitive array of a java.lang format, or an object array every
     * element of which is a value object of the format.
     */
    private boolean elements(int code, Object value) {
        if (primitives(code, value))
            return true;
        if (!(value instanceof Object[]))
            return false;
        Object[] objects = (Object[]) value;
        for (Object element : objects)
            if (!takes(code, element))
                return false;
        u8(code | SECSItem.ARRAY);
        u32(objects.length);
        for (Object element : objects)
            element(code, element);
        return true;
    }

    private boolean primitives(int code, Object value) {
        switch (code) {
            case SECSItem.BOOLEAN: {
                if (!(value instanceof boolean[]))
                    return false;
                boolean[] a = (boolean[]) value;
                arrayHeader(code, a.length, 1);
                for (boolean v : a)
                    out[size++] = (byte) (v ? 1 : 0);
                return true;
            }
            case SECSItem.I2: {
                if (!(value instanceof short[]))
                    return false;
                short[] a = (short[]) value;
                arrayHeader(code, a.length, 2);
                for (short v : a)
                    put16(v);
                return true;
            }
            case SECSItem.I4: {
                if (!(value instanceof int[]))
                    return false;
                int[] a = (int[]) value;
                arrayHeader(code, a.length, 4);
                for (int v : a)
                    put32(v);
                return true;
            }
            case SECSItem.I8: {
                if (!(value instanceof long[]))
                    return false;
                long[] a = (long[]) value;
                arrayHeader(code, a.length, 8);
                for (long v : a)
                    put64(v);
                return true;
            }
            case SECSItem.F4: {
                if (!(value instanceof float[]))
                    return false;
                float[] a = (float[]) value;
                arrayHeader(code, a.length, 4);
                for (float v : a)
                    put32(Float.floatToRawIntBits(v));
                return true;
            }
            case SECSItem.F8: {
                if (!(value instanceof double[]))
                    return false;
                double[] a = (double[]) value;
                arrayHeader(code, a.length, 8);
                for (double v : a)
                    put64(Double.doubleToRawLongBits(v));
                return true;
            }
            default:
                return false;
        }
    }

    private static boolean numeric(int code) {
        switch (code) {
            case SECSItem.BOOLEAN: case SECSItem.I1: case SECSItem.I2: case SECSItem.I4: case SECSItem.I8:
            case SECSItem.U1: case SECSItem.U2: case SECSItem.U4: case SECSItem.U8:
            case SECSItem.F4: case SECSItem.F8:
                return true;
            default:
                return false;
        }
    }

    /** Whether the object is the value class of the format. */
    private static boolean takes(int code, Object value) {
        switch (code) {
            case SECSItem.BOOLEAN: return value instanceof Boolean;
            case SECSItem.I1: return value instanceof Int1;
            case SECSItem.I2: return value instanceof Short;
            case SECSItem.I4: return value instanceof Integer;
            case SECSItem.I8: return value instanceof Long;
            case SECSItem.U1: return value instanceof UInt1;
            case SECSItem.U2: return value instanceof UShort;
            case SECSItem.U4: return value instanceof UInteger;
            case SECSItem.U8: return value instanceof ULong;
            case SECSItem.F4: return value instanceof Float;
            case SECSItem.F8: return value instanceof Double;
            default: return false;
        }
    }

    /**
     * One element as the format's reader gives it (unsigned values in the signed Java type
     * of their width; a U2 keeps the low 16 bits of intValue()).
     */
    private void element(int code, Object value) {
        switch (code) {
            case SECSItem.BOOLEAN: u8(((Boolean) value) ? 1 : 0); break;
            case SECSItem.I1: u8(((Int1) value).byteValue()); break;
            case SECSItem.U1: u8(((UInt1) value).byteValue()); break;
            case SECSItem.I2: room(2); put16(((Short) value).shortValue()); break;
            case SECSItem.U2: room(2); put16(((UShort) value).intValue()); break;
            case SECSItem.I4: u32(((Integer) value).intValue()); break;
            case SECSItem.U4: u32(((UInteger) value).intValue()); break;
            case SECSItem.F4: u32(Float.floatToRawIntBits(((Float) value).floatValue())); break;
            case SECSItem.I8: room(8); put64(((Long) value).longValue()); break;
            case SECSItem.U8: room(8); put64(((ULong) value).longValue()); break;
            case SECSItem.F8: room(8); put64(Double.doubleToRawLongBits(((Double) value).doubleValue())); break;
            default: throw new IllegalStateException("bulk form: format " + code);
        }
    }

    private void arrayHeader(int code, int n, int elementSize) {
        u8(code | SECSItem.ARRAY);
        u32(n);
        room((long) n * elementSize);
    }

    private void bytes(byte[] b) {
        u32(b.length);
        room(b.length);
        System.arraycopy(b, 0, out, size, b.length);
        size += b.length;
    }

    private void u8(int v) {
        room(1);
        out[size++] = (byte) v;
    }

    private void u32(int v) {
        room(4);
        put32(v);
    }

    private void room(long n) {
        if (size + n > out.length)
            out = Arrays.copyOf(out, (int) Math.max(out.length * 2L, size + n));
    }

    private void put16(int v) {
        out[size++] = (byte) (v >>> 8);
        out[size++] = (byte) v;
    }

    private void put32(int v) {
        out[size++] = (byte) (v >>> 24);
        out[size++] = (byte) (v >>> 16);
        out[size++] = (byte) (v >>> 8);
        out[size++] = (byte) v;
    }

    private void put64(long v) {
        put32((int) (v >>> 32));
        put32((int) v);
    }
}

package com.talvik.secs;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;

/**
 * Builds the Java objects of a received message from its bulk form ({@link BulkForm}): the
 * natives hand over the whole body in one byte block and one array of strings (item names
 * and 2-byte character texts), and the objects are made here with the same constructors,
 * and so the same fields, as a conversion item by item makes them. Called by the natives on
 * the thread that receives.
 *
 * <p>Per format: a single value gives the item constructor of its Java type, several the
 * array form (the array constructors come to the general constructor with the format code
 * and {@link SECSItem#ARRAY}, which is called directly), none the general constructor with
 * a null value; ASCII bytes are one
 * character each (ISO 8859-1). A member of a list value is the value object itself (one
 * element) or the array form (none or several).
 */
final class ItemReader {
    private final ByteBuffer in;
    private final byte[] bytes;
    private final String[] strings;

    private ItemReader(byte[] bytes, String[] strings) {
        this.in = ByteBuffer.wrap(bytes);
        this.bytes = bytes;
        this.strings = strings;
    }

    /** The message: its top items in order, each set as the body as it comes. */
    static SECSMessage read(byte[] bulk, String[] strings, String name, boolean wait, int transactionNum) {
        SECSMessage message = new SECSMessage(name, wait, transactionNum);
        ItemReader reader = new ItemReader(bulk, strings);
        for (int n = reader.in.getInt(); n > 0; --n) {
            SECSItem top = reader.item();
            if (top instanceof SECSList)
                message.set((SECSList) top);
            else
                message.set(top);
        }
        return message;
    }

    private SECSItem item() {
        int tag = in.get();
        switch (tag) {
            case BulkForm.LIST: {
                SECSList list = new SECSList();
                for (int n = in.getInt(); n > 0; --n)
                    list.add(item());
                return list;
            }
            case BulkForm.ITEM:
                return valueItem(strings[in.getInt()]);
            case BulkForm.NO_VALUE: {
                String name = strings[in.getInt()];
                return new SECSItem(name, in.getInt(), null);
            }
            default:
                throw new IllegalStateException("bulk form: item tag " + tag);
        }
    }

    private SECSItem valueItem(String name) {
        int code = in.get() & 0x3F;
        switch (code) {
            case SECSItem.LIST: return new SECSItem(name, listValue());
            case SECSItem.BINARY: return new SECSItem(name, bytes());
            case SECSItem.ASCII: return new SECSItem(name, latin1());
            case SECSItem.JIS: return new SECSItem(name, new Jis(bytes()));
            case SECSItem.UNICODE: return new SECSItem(name, SECSItem.UNICODE, strings[in.getInt()]);
            default: break;
        }
        int n = in.getInt();
        if (n == 0)
            return new SECSItem(name, code, null);
        if (n > 1)
            return new SECSItem(name, code | SECSItem.ARRAY, array(code, n));
        switch (code) {
            case SECSItem.BOOLEAN: return new SECSItem(name, in.get() != 0);
            case SECSItem.I8: return new SECSItem(name, in.getLong());
            case SECSItem.I1: return new SECSItem(name, new Int1(in.get()));
            case SECSItem.I2: return new SECSItem(name, in.getShort());
            case SECSItem.I4: return new SECSItem(name, in.getInt());
            case SECSItem.F8: return new SECSItem(name, in.getDouble());
            case SECSItem.F4: return new SECSItem(name, in.getFloat());
            case SECSItem.U8: return new SECSItem(name, new ULong(in.getLong()));
            case SECSItem.U1: return new SECSItem(name, new UInt1(in.get() & 0xFF));
            case SECSItem.U2: return new SECSItem(name, new UShort(in.getShort() & 0xFFFF));
            case SECSItem.U4: return new SECSItem(name, new UInteger(in.getInt()));
            default: throw new IllegalStateException("bulk form: format " + code);
        }
    }

    /** A list value: an ArrayList of the members' value objects. */
    private ArrayList<Object> listValue() {
        int n = in.getInt();
        ArrayList<Object> list = new ArrayList<Object>(n);
        for (int i = 0; i < n; ++i)
            list.add(member());
        return list;
    }

    private Object member() {
        int code = in.get() & 0x3F;
        switch (code) {
            case SECSItem.LIST: return listValue();
            case SECSItem.BINARY: return bytes();
            case SECSItem.ASCII: return latin1();
            case SECSItem.JIS: return new Jis(bytes());
            case SECSItem.UNICODE: return strings[in.getInt()];
            default: break;
        }
        int n = in.getInt();
        if (n != 1)
            return array(code, n);
        switch (code) {
            case SECSItem.BOOLEAN: return Boolean.valueOf(in.get() != 0);
            case SECSItem.I8: return Long.valueOf(in.getLong());
            case SECSItem.I1: return new Int1(in.get());
            case SECSItem.I2: return Short.valueOf(in.getShort());
            case SECSItem.I4: return Integer.valueOf(in.getInt());
            case SECSItem.F8: return Double.valueOf(in.getDouble());
            case SECSItem.F4: return Float.valueOf(in.getFloat());
            case SECSItem.U8: return new ULong(in.getLong());
            case SECSItem.U1: return new UInt1(in.get() & 0xFF);
            case SECSItem.U2: return new UShort(in.getShort() & 0xFFFF);
            case SECSItem.U4: return new UInteger(in.getInt());
            default: throw new IllegalStateException("bulk form: format " + code);
        }
    }

    /** n elements as the format's array form: primitives for java.lang boxes, else wrappers. */
    private Object array(int code, int n) {
        switch (code) {
            case SECSItem.BOOLEAN: {
                boolean[] a = new boolean[n];
                for (int i = 0; i < n; ++i)
                    a[i] = in.get() != 0;
                return a;
            }
            case SECSItem.I8: {
                long[] a = new long[n];
                in.asLongBuffer().get(a);
                return skip(a, 8 * n);
            }
            case SECSItem.I2: {
                short[] a = new short[n];
                in.asShortBuffer().get(a);
                return skip(a, 2 * n);
            }
            case SECSItem.I4: {
                int[] a = new int[n];
                in.asIntBuffer().get(a);
                return skip(a, 4 * n);
            }
            case SECSItem.F8: {
                double[] a = new double[n];
                in.asDoubleBuffer().get(a);
                return skip(a, 8 * n);
            }
            case SECSItem.F4: {
                float[] a = new float[n];
                in.asFloatBuffer().get(a);
                return skip(a, 4 * n);
            }
            case SECSItem.I1: {
                Int1[] a = new Int1[n];
                for (int i = 0; i < n; ++i)
                    a[i] = new Int1(in.get());
                return a;
            }
            case SECSItem.U1: {
                UInt1[] a = new UInt1[n];
                for (int i = 0; i < n; ++i)
                    a[i] = new UInt1(in.get() & 0xFF);
                return a;
            }
            case SECSItem.U2: {
                UShort[] a = new UShort[n];
                for (int i = 0; i < n; ++i)
                    a[i] = new UShort(in.getShort() & 0xFFFF);
                return a;
            }
            case SECSItem.U4: {
                UInteger[] a = new UInteger[n];
                for (int i = 0; i < n; ++i)
                    a[i] = new UInteger(in.getInt());
                return a;
            }
            case SECSItem.U8: {
                ULong[] a = new ULong[n];
                for (int i = 0; i < n; ++i)
                    a[i] = new ULong(in.getLong());
                return a;
            }
            default:
                throw new IllegalStateException("bulk form: format " + code);
        }
    }

    /** The array, after stepping over the bytes a view buffer read from. */
    private Object skip(Object array, int size) {
        in.position(in.position() + size);
        return array;
    }

    private byte[] bytes() {
        byte[] b = new byte[in.getInt()];
        in.get(b);
        return b;
    }

    private String latin1() {
        int n = in.getInt();
        String text = new String(bytes, in.position(), n, StandardCharsets.ISO_8859_1);
        in.position(in.position() + n);
        return text;
    }
}

package com.talvik.secs.test;

import com.talvik.secs.Int1;
import com.talvik.secs.Jis;
import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSMessage;
import com.talvik.secs.UInt1;
import com.talvik.secs.UInteger;
import com.talvik.secs.ULong;
import com.talvik.secs.UShort;
import java.util.ArrayList;
import java.util.Arrays;

/**
 * Pins the conversion of every SECS-II format, single values, arrays and empty values,
 * both ways: a Java item encodes to the literal SEMI E5 bytes, those bytes decode to the
 * expected Java value, and the value comes back unchanged from the library's message.
 */
public final class FormatConversionTest {
    // S99F1 without wait bit, device 1, system bytes 0.
    private static final String HEADER = "00 01 63 01 00 00 00 00 00 00";

    private static final class Row {
        final String name;
        final SECSItem item;
        final String bytes;
        final int type;
        final String value;
        final boolean sameOnWire;

        Row(String name, SECSItem item, String bytes, int type, String value, boolean sameOnWire) {
            this.name = name;
            this.item = item;
            this.bytes = bytes;
            this.type = type;
            this.value = value;
            this.sameOnWire = sameOnWire;
        }
    }

    private static Row row(String name, SECSItem item, String bytes, int type, String value) {
        return new Row(name, item, bytes, type, value, true);
    }

    private static ArrayList<Object> list(Object... members) {
        return new ArrayList<Object>(Arrays.asList(members));
    }

    private static final int A = SECSItem.ARRAY;

    private static final Row[] ROWS = {
        row("L of A and U4", new SECSItem("TV", list("AB", new UInteger(1000))),
            "01 02 41 02 41 42 B1 04 00 00 03 E8", 0, "ArrayList:[String:AB, UInteger:1000]"),
        row("L empty", new SECSItem("TV", list()), "01 00", 0, "ArrayList:[]"),
        row("L nested, with arrays and an empty I2", new SECSItem("TV", list((short) 1,
                list(new byte[] {1}, new short[] {1, 2}, new short[0], new Int1[] {new Int1(1), new Int1(2)}))),
            "01 02 69 02 00 01 01 04 21 01 01 69 04 00 01 00 02 69 00 65 02 01 02", 0,
            "ArrayList:[Short:1, ArrayList:[byte[]:[1], short[]:[1, 2], short[]:[], Int1[]:[1, 2]]]"),
        row("L of boolean, J, U1, F8", new SECSItem("TV", list(true, new Jis(new byte[] {0x41}), new UInt1(255), 0.5)),
            "01 04 25 01 FF 45 01 41 A5 01 FF 81 08 3F E0 00 00 00 00 00 00", 0,
            "ArrayList:[Boolean:true, Jis:byte[]:[65], UInt1:255, Double:0.5]"),
        row("B", new SECSItem("TV", new byte[] {0x0A, (byte) 0xFB}), "21 02 0A FB", 8, "byte[]:[10, -5]"),
        row("B empty", new SECSItem("TV", new byte[0]), "21 00", 8, "byte[]:[]"),
        row("B from Byte objects", new SECSItem("TV", SECSItem.BINARY, new Byte[] {1, 2}), "21 02 01 02", 8,
            "byte[]:[1, 2]"),
        row("BOOLEAN", new SECSItem("TV", true), "25 01 FF", 9, "Boolean:true"),
        row("BOOLEAN array", new SECSItem("TV", new boolean[] {true, false}), "25 02 01 00", 9 | A,
            "boolean[]:[true, false]"),
        row("BOOLEAN from Boolean objects", new SECSItem("TV", 9 | A, new Boolean[] {false, true}), "25 02 00 01",
            9 | A, "boolean[]:[false, true]"),
        row("BOOLEAN empty", new SECSItem("TV", SECSItem.BOOLEAN, null), "25 00", 9, "null"),
        row("A", new SECSItem("TV", "AB"), "41 02 41 42", 16, "String:AB"),
        row("A empty", new SECSItem("TV", ""), "41 00", 16, "String:"),
        row("A of any byte", new SECSItem("TV", "\u00e9\u00ff"), "41 02 E9 FF", 16, "String:\u00e9\u00ff"),
        row("J", new SECSItem("TV", new Jis(new byte[] {0x41, (byte) 0xB1, 0x42})), "45 03 41 B1 42", 17,
            "Jis:byte[]:[65, -79, 66]"),
        row("J empty", new SECSItem("TV", new Jis(new byte[0])), "45 00", 17, "Jis:byte[]:[]"),
        new Row("UNICODE, written as A in UTF-8", new SECSItem("TV", SECSItem.UNICODE, "A\u00e9\u20ac"),
            "41 06 41 C3 A9 E2 82 AC", 18, "String:A\u00e9\u20ac", false),
        row("I1", new SECSItem("TV", new Int1(-1)), "65 01 FF", 25, "Int1:-1"),
        row("I1 array", new SECSItem("TV", new Int1[] {new Int1(1), new Int1(-2)}), "65 02 01 FE", 25 | A,
            "Int1[]:[1, -2]"),
        row("I2", new SECSItem("TV", (short) -2), "69 02 FF FE", 26, "Short:-2"),
        row("I2 array", new SECSItem("TV", new short[] {1, 2, 3}), "69 06 00 01 00 02 00 03", 26 | A,
            "short[]:[1, 2, 3]"),
        row("I2 from three Short objects", new SECSItem("TV", 26 | A, new Object[] {(short) 1, (short) 2, (short) 3}),
            "69 06 00 01 00 02 00 03", 26 | A, "short[]:[1, 2, 3]"),
        row("I2 empty array", new SECSItem("TV", new short[0]), "69 00", 26, "null"),
        row("I4", new SECSItem("TV", 1000), "71 04 00 00 03 E8", 28, "Integer:1000"),
        row("I4 array", new SECSItem("TV", new int[] {-1, 2}), "71 08 FF FF FF FF 00 00 00 02", 28 | A,
            "int[]:[-1, 2]"),
        row("I4 of a null value", new SECSItem("TV", SECSItem.I4, null), "71 00", 28, "null"),
        row("I8", new SECSItem("TV", -2L), "61 08 FF FF FF FF FF FF FF FE", 24, "Long:-2"),
        row("I8 array", new SECSItem("TV", new long[] {1L, Long.MIN_VALUE}),
            "61 10 00 00 00 00 00 00 00 01 80 00 00 00 00 00 00 00", 24 | A, "long[]:[1, -9223372036854775808]"),
        row("U1", new SECSItem("TV", new UInt1(200)), "A5 01 C8", 41, "UInt1:200"),
        row("U1 array", new SECSItem("TV", new UInt1[] {new UInt1(0), new UInt1(255)}), "A5 02 00 FF", 41 | A,
            "UInt1[]:[0, 255]"),
        row("U2", new SECSItem("TV", new UShort(65535)), "A9 02 FF FF", 42, "UShort:65535"),
        row("U2 array", new SECSItem("TV", new UShort[] {new UShort(1), new UShort(2), new UShort(3)}),
            "A9 06 00 01 00 02 00 03", 42 | A, "UShort[]:[1, 2, 3]"),
        row("U4", new SECSItem("TV", new UInteger(4294967295L)), "B1 04 FF FF FF FF", 44, "UInteger:4294967295"),
        row("U4 array", new SECSItem("TV", new UInteger[] {new UInteger(7), new UInteger(0x80000000L)}),
            "B1 08 00 00 00 07 80 00 00 00", 44 | A, "UInteger[]:[7, 2147483648]"),
        row("U8", new SECSItem("TV", new ULong(-1L)), "A1 08 FF FF FF FF FF FF FF FF", 40,
            "ULong:18446744073709551615"),
        row("U8 array", new SECSItem("TV", new ULong[] {new ULong(1L), new ULong(2L)}),
            "A1 10 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 02", 40 | A, "ULong[]:[1, 2]"),
        row("F4", new SECSItem("TV", 1.5f), "91 04 3F C0 00 00", 36, "Float:1.5"),
        row("F4 array", new SECSItem("TV", new float[] {1.5f, -2f}), "91 08 3F C0 00 00 C0 00 00 00", 36 | A,
            "float[]:[1.5, -2.0]"),
        row("F8", new SECSItem("TV", 1.5), "81 08 3F F8 00 00 00 00 00 00", 32, "Double:1.5"),
        row("F8 array", new SECSItem("TV", new double[] {1.5, 0.25}),
            "81 10 3F F8 00 00 00 00 00 00 3F D0 00 00 00 00 00 00", 32 | A, "double[]:[1.5, 0.25]"),
    };

    public static void main(String[] args) {
        for (Row row : ROWS) {
            SECSMessage message = new SECSMessage(99, 1, false, row.item);
            Check.equal(HEADER + " " + row.bytes, Codec.hex(Codec.encode(message)), row.name + ": encoded");
            checkItem(row, Codec.roundTrip(message), "back from the library");
            if (!row.sameOnWire)
                continue;
            SECSMessage decoded = Codec.decode(Codec.bytes(HEADER + " " + row.bytes));
            checkItem(row, decoded, "decoded");
            Check.equal(HEADER + " " + row.bytes, Codec.hex(Codec.encode(decoded)), row.name + ": encoded again");
        }
        Check.done("FormatConversionTest");
    }

    private static void checkItem(Row row, SECSMessage message, String how) {
        SECSItem item = message == null ? null : message.getItem();
        if (item == null) {
            Check.isTrue(false, row.name + ": " + how + " has an item");
            return;
        }
        Check.equal("TV", item.m_name, row.name + ": " + how + " name");
        Check.equal(row.type, item.m_type, row.name + ": " + how + " type");
        Check.equal(row.value, Check.describe(item.m_value), row.name + ": " + how + " value");
    }
}

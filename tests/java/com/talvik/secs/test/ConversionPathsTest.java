package com.talvik.secs.test;

import com.talvik.secs.Int1;
import com.talvik.secs.Jis;
import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;
import com.talvik.secs.UInt1;
import com.talvik.secs.UInteger;
import com.talvik.secs.ULong;
import com.talvik.secs.UShort;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.function.Supplier;

/**
 * Pins the one-call conversion of whole messages against the literal SEMI E5 bytes and
 * against the member-by-member conversion it stands in for: nested and empty lists, list
 * values holding every format, arrays long enough for three length bytes, unsigned limits
 * and texts outside ASCII encode to the same bytes both ways (a SECSMessage subclass is
 * converted member by member), and decode to the same Java objects both ways.
 */
public final class ConversionPathsTest {
    private static final String HEADER = "00 01 63 05 00 00 00 00 00 00";

    /** A message the natives convert member by member, as they do every subclass. */
    static final class MemberByMember extends SECSMessage {
        private static final long serialVersionUID = 1L;

        MemberByMember(SECSItem body) { super(99, 5, false, body); }
    }

    private static final class Row {
        final String name;
        final Supplier<SECSItem> body;
        final String bytes;

        Row(String name, Supplier<SECSItem> body, String bytes) {
            this.name = name;
            this.body = body;
            this.bytes = bytes;
        }
    }

    private static ArrayList<Object> list(Object... members) {
        return new ArrayList<Object>(Arrays.asList(members));
    }

    private static final Row[] ROWS = {
        new Row("empty lists nested", () -> new SECSList(new SECSList(), new SECSList(new SECSList())),
            "01 02 01 00 01 01 01 00"),
        new Row("items beside nested lists", () -> new SECSList(new SECSItem("TV", 1),
                new SECSList(new SECSItem("TV", "A"), new SECSList(new SECSItem("TV", new UInt1(7)))),
                new SECSItem("TV", SECSItem.U4, null)),
            "01 03 71 04 00 00 00 01 01 02 41 01 41 01 01 A5 01 07 B1 00"),
        new Row("a list value of every format", () -> new SECSList(new SECSItem("TV", list(
                new byte[] {1}, new Byte[] {2}, true, new boolean[] {true, false}, "A",
                new Jis(new byte[] {(byte) 0xB1}), -1L, new Int1(-128), (short) -32768, Integer.MIN_VALUE,
                1.5, 1.5f, new ULong(-1L), new UInt1(255), new UShort(65535), new UInteger(-1),
                new Short[] {1, 2}, new UInt1[0], list()))),
            "01 01 01 13 21 01 01 21 01 02 25 01 FF 25 02 01 00 41 01 41 45 01 B1 "
                + "61 08 FF FF FF FF FF FF FF FF 65 01 80 69 02 80 00 71 04 80 00 00 00 "
                + "81 08 3F F8 00 00 00 00 00 00 91 04 3F C0 00 00 A1 08 FF FF FF FF FF FF FF FF "
                + "A5 01 FF A9 02 FF FF B1 04 FF FF FF FF 69 04 00 01 00 02 A5 00 01 00"),
        new Row("unsigned limits in arrays", () -> new SECSList(
                new SECSItem("TV", new UInt1[] {new UInt1(0), new UInt1(255)}),
                new SECSItem("TV", new UShort[] {new UShort(0), new UShort(65535), new UShort(65536 + 2)}),
                new SECSItem("TV", new UInteger[] {new UInteger(0), new UInteger(4294967295L)}),
                new SECSItem("TV", new ULong[] {new ULong(0), new ULong(-1L)}),
                new SECSItem("TV", new Int1[] {new Int1(-128), new Int1(127)})),
            "01 05 A5 02 00 FF A9 06 00 00 FF FF 00 02 B1 08 00 00 00 00 FF FF FF FF "
                + "A1 10 00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF 65 02 80 7F"),
        new Row("texts outside ASCII", () -> new SECSList(
                new SECSItem("TV", "\u00e9\ud83d\ude00\u0100"),
                new SECSItem("TV", SECSItem.UNICODE, "\u20ac\ud83d\ude00\ud800")),
            "01 02 41 04 E9 3F 3F 3F 41 0A E2 82 AC F0 9F 98 80 EF BF BD"),
        new Row("boxed arrays", () -> new SECSList(
                new SECSItem("TV", SECSItem.F8 | SECSItem.ARRAY, new Double[] {0.5}),
                new SECSItem("TV", SECSItem.I8 | SECSItem.ARRAY, new Object[0]),
                new SECSItem("TV", SECSItem.BOOLEAN | SECSItem.ARRAY, new Boolean[] {true, true})),
            "01 03 81 08 3F E0 00 00 00 00 00 00 61 00 25 02 01 01"),
    };

    public static void main(String[] args) {
        for (Row row : ROWS)
            check(row.name, row.body, HEADER + " " + row.bytes, true);
        largeArrays();
        Check.done("ConversionPathsTest");
    }

    /**
     * Encoded both ways to the bytes (when given); decoded both ways to the same objects;
     * back from the library unchanged (when the bytes decode to the same values).
     */
    private static void check(String name, Supplier<SECSItem> body, String bytes, boolean sameBack) {
        SECSMessage message = new SECSMessage(99, 5, false, body.get());
        String encoded = Codec.hex(Codec.encode(message));
        Check.equal(encoded, Codec.hex(Codec.encode(new MemberByMember(body.get()))), name + ": encoded member by member");
        if (bytes != null)
            Check.equal(bytes, encoded, name + ": encoded");
        byte[] wire = Codec.bytes(encoded);
        SECSMessage decoded = Codec.decode(wire);
        SECSMessage expected = Codec.decodeMemberByMember(wire);
        Check.equal(describe(expected), describe(decoded), name + ": decoded as member by member");
        if (sameBack)
            Check.equal(describe(decoded), describe(Codec.decode(Codec.encode(decoded))), name + ": decoded again");
    }

    // 70,000 elements: a data length above 65,535 takes three length bytes.
    private static void largeArrays() {
        int n = 70000;
        int[] ints = new int[n];
        UShort[] shorts = new UShort[n];
        char[] text = new char[n];
        for (int i = 0; i < n; ++i) {
            ints[i] = i * 7;
            shorts[i] = new UShort(i);
            text[i] = (char) ('A' + i % 26);
        }
        SECSMessage message = new SECSMessage(99, 5, false, new SECSList(new SECSItem("TV", ints),
            new SECSItem("TV", shorts), new SECSItem("TV", new String(text))));
        byte[] encoded = Codec.encode(message);
        Check.equal(10 + 2 + (4 + 4 * n) + (4 + 2 * n) + (4 + n), encoded.length, "large arrays: length");
        Check.equal("01 03 73 04 45 C0 00 00 00 00", Codec.hex(Arrays.copyOfRange(encoded, 10, 20)),
            "large arrays: list, I4 array header (280,000 bytes) and first element");
        Check.equal("AB 02 22 E0", Codec.hex(Arrays.copyOfRange(encoded, 16 + 4 * n, 20 + 4 * n)),
            "large arrays: U2 array header (140,000 bytes)");
        Check.equal(Codec.hex(encoded), Codec.hex(Codec.encode(new MemberByMember(new SECSList(new SECSItem("TV", ints),
            new SECSItem("TV", shorts), new SECSItem("TV", new String(text)))))), "large arrays: encoded member by member");
        SECSMessage decoded = Codec.decode(encoded);
        Check.equal(describe(Codec.decodeMemberByMember(encoded)), describe(decoded), "large arrays: decoded as member by member");
        SECSList list = (SECSList) decoded.getItem();
        Check.equal(ints, list.get(0).m_value, "large arrays: the I4 values");
        Check.equal(shorts, list.get(1).m_value, "large arrays: the U2 values");
        Check.equal(new String(text), list.get(2).m_value, "large arrays: the text");
    }

    /** Every node: its class, name, type and value, depth first. */
    static String describe(SECSMessage message) {
        if (message == null)
            return "null";
        StringBuilder out = new StringBuilder(message.getClass().getSimpleName()).append(' ')
            .append(message.m_stnum).append(' ').append(message.m_wait).append(' ').append(message.m_transactionNum)
            .append(" user ").append(message.getUserObject() == null ? "null" : "set")
            .append(" children ").append(message.getChildCount()).append('\n');
        for (int i = 0; i < message.getChildCount(); ++i)
            describe(out, (SECSItem) message.getChildAt(i), 1);
        return out.toString();
    }

    private static void describe(StringBuilder out, SECSItem item, int depth) {
        for (int i = 0; i < depth; ++i)
            out.append("  ");
        out.append(item.getClass().getSimpleName()).append(' ').append(item.m_name).append(' ').append(item.m_type)
            .append(' ').append(Check.describe(item.m_value)).append(" user ")
            .append(item.getUserObject() == item ? "self" : String.valueOf(item.getUserObject())).append('\n');
        for (int i = 0; i < item.getChildCount(); ++i)
            describe(out, (SECSItem) item.getChildAt(i), depth + 1);
    }
}

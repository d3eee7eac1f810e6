package com.talvik.secs.test;

import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;
import com.talvik.secs.SECSPathException;

import java.util.function.Function;

/**
 * The typed readers by index path of SECSMessage and SECSItem, on messages decoded by the
 * library from their wire bytes (so with the value objects a received message has): each
 * reader gives the value of its formats, and a path or format that does not fit throws a
 * SECSPathException naming the message, the path and what is there.
 */
public final class ReaderTest {
    // S99F5, a list of nine TV items: U4 {7 4294967295}, U8 18446744073709551615, I2 -2,
    // F4 1.5, BOOLEAN true, B {0x00 0x7F}, A "OK", I8 2^40, and a list value (TV is no list
    // definition) of U1 9.
    private static final String VALUES = "00 01 63 05 00 00 00 00 00 07 01 09"
        + " B1 08 00 00 00 07 FF FF FF FF"
        + " A1 08 FF FF FF FF FF FF FF FF"
        + " 69 02 FF FE"
        + " 91 04 3F C0 00 00"
        + " 25 01 01"
        + " 21 02 00 7F"
        + " 41 02 4F 4B"
        + " 61 08 00 00 01 00 00 00 00 00"
        + " 01 01 A5 01 09";

    // S6F11 with DATAID 1, CEID 10 and report 5 holding V "OK" and V L {1 2}.
    private static final String EVENT = "00 01 86 0B 00 00 00 01 00 02 01 03 B1 04 00 00 00 01 B1 04 00 00 00 0A"
        + " 01 01 01 02 B1 04 00 00 00 05 01 02 41 02 4F 4B 01 02 A5 01 01 A5 01 02";

    /** One read: what it gives as Check.describe shows it, or the SECSPathException's text. */
    private static final class Read {
        final String name;
        final Function<SECSMessage, Object> read;
        final Object expected;

        Read(String name, Function<SECSMessage, Object> read, Object expected) {
            this.name = name;
            this.read = read;
            this.expected = expected;
        }
    }

    private static final Read[] VALUE_READS = {
        new Read("U4 array as longs", m -> m.getLongs(0), new long[] {7, 4294967295L}),
        new Read("U4 array has no single int", m -> m.getInt(0), "S99F5 [0]: TV: U4 holds 2 values, not one"),
        new Read("U8 above Long.MAX_VALUE", m -> m.getLong(1),
            "S99F5 [1]: TV: U8 18446744073709551615 does not fit a long"),
        new Read("I2 as int", m -> m.getInt(2), -2),
        new Read("I2 as long", m -> m.getLong(2), -2L),
        new Read("I2 as double", m -> m.getDouble(2), -2.0),
        new Read("F4 as double", m -> m.getDouble(3), 1.5),
        new Read("F4 is no integer", m -> m.getInt(3), "S99F5 [3]: TV: F4, not an integer"),
        new Read("BOOLEAN", m -> m.getBoolean(4), true),
        new Read("binary", m -> m.getBytes(5), new byte[] {0, 0x7F}),
        new Read("binary is no text", m -> m.getString(5), "S99F5 [5]: TV: B, not A, J or UNICODE"),
        new Read("ASCII", m -> m.getString(6), "OK"),
        new Read("ASCII is no number", m -> m.getDouble(6), "S99F5 [6]: TV: A, not a number"),
        new Read("I8 as long", m -> m.getLong(7), 1L << 40),
        new Read("I8 beyond an int", m -> m.getInt(7), "S99F5 [7]: TV: I8 1099511627776 does not fit an int"),
        new Read("an item is no list", m -> m.getList(6), "S99F5 [6]: TV: A, no list"),
        new Read("a list value is no integer", m -> m.getInt(8), "S99F5 [8]: TV: L, not an integer"),
        new Read("past the end", m -> m.getInt(9), "S99F5 [9]: [] is L[9], without member 9"),
        new Read("negative index", m -> m.getInt(-1), "S99F5 [-1]: [] is L[9], without member -1"),
        new Read("into an item", m -> m.getInt(6, 0), "S99F5 [6, 0]: [6] is TV: A, no list"),
        new Read("into a list value", m -> m.getInt(8, 0), "S99F5 [8, 0]: [8] is TV: L, no list"),
        new Read("the top list", m -> m.getList().size(), 9),
        new Read("the top item", m -> m.getItem().getName(), null),
    };

    private static final Read[] EVENT_READS = {
        new Read("DATAID", m -> m.getLong(0), 1L),
        new Read("CEID", m -> m.getInt(1), 10),
        new Read("RPTID", m -> m.getInt(2, 0, 0), 5),
        new Read("V text", m -> m.getString(2, 0, 1, 0), "OK"),
        new Read("a list value is no list of members", m -> m.getList(2, 0, 1, 1),
            "S6F11 [2, 0, 1, 1]: V: L, no list"),
        new Read("the report's item", m -> m.getItem(2, 0, 0).getName(), "RPTID"),
        new Read("the reports", m -> m.getList(2).size(), 1),
        new Read("a list is no integer", m -> m.getInt(2), "S6F11 [2]: L[1], not an integer"),
        new Read("deep past the end", m -> m.getInt(2, 1), "S6F11 [2, 1]: [2] is L[1], without member 1"),
    };

    private static Object run(Read read, SECSMessage message) {
        try {
            return read.read.apply(message);
        } catch (SECSPathException misfit) {
            return misfit.getMessage();
        }
    }

    private static void check(Read[] reads, SECSMessage message) {
        for (Read read : reads)
            Check.equal(read.expected, run(read, message), message.getName() + " " + read.name);
    }

    public static void main(String[] args) {
        SECSMessage values = Codec.decode(Codec.bytes(VALUES));
        Check.isTrue(values != null, "S99F5 decoded");
        check(VALUE_READS, values);
        check(EVENT_READS, Codec.decode(Codec.bytes(EVENT)));

        SECSMessage empty = new SECSMessage(1, 1, true);
        Check.equal("S1F1 []: the message has no body", run(new Read("", m -> m.getInt(), null), empty),
            "a message without body");
        SECSItem single = new SECSItem("SVID", 5);
        Check.equal(5, single.getInt(), "an item's own value");
        try {
            single.getString();
            Check.isTrue(false, "an I4 read as text throws");
        } catch (SECSPathException misfit) {
            Check.equal("[]: SVID: I4, not A, J or UNICODE", misfit.getMessage(), "an item's misfit names the path");
            Check.equal(new int[0], misfit.getPath(), "the path of the misfit");
        }
        SECSList list = new SECSList(new SECSItem("SVID", new short[] {3, 4}));
        Check.equal(new long[] {3, 4}, list.getLongs(0), "a list's member by path");
        Check.done("ReaderTest");
    }
}

package com.talvik.secs.test;

import com.talvik.secs.ConversionException;
import com.talvik.secs.ConversionFault;
import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;
import com.talvik.secs.UInt1;
import java.util.ArrayList;
import java.util.Arrays;
import javax.swing.tree.DefaultMutableTreeNode;
import javax.swing.tree.TreeNode;

/**
 * Pins the texts that name the item a conversion fails at: a message from Java that does
 * not convert leaves ConversionFault.last() naming the item's position, format and reason
 * (the same when the message is converted member by member), the log carries it too, a
 * conversion that succeeds clears it; a received message that does not convert to Java
 * gives a ConversionException with such a text instead of a silent null.
 */
public final class ConversionFaultTest {
    /** A list whose members cannot be read: its getChildAt throws. */
    static final class BrokenList extends SECSList {
        private static final long serialVersionUID = 1L;

        @Override
        public int getChildCount() { return 1; }

        @Override
        public TreeNode getChildAt(int index) { throw new IllegalStateException("broken on purpose"); }
    }

    /** A message the natives convert member by member, as they do every subclass. */
    static final class MemberByMember extends SECSMessage {
        private static final long serialVersionUID = 1L;

        MemberByMember(int function, SECSItem body) { super(99, function, false, body); }
    }

    private interface Body {
        SECSItem make();
    }

    private static final class Row {
        final String name;
        final int function;
        final Body body;
        final String fault;

        Row(String name, int function, Body body, String fault) {
            this.name = name;
            this.function = function;
            this.body = body;
            this.fault = fault;
        }
    }

    private static final Row[] ROWS = {
        new Row("the top item of a foreign value", 1, () -> new SECSItem("TV", SECSItem.I2, 5),
            "top item (I2): Parse error (\"short\" other object found)"),
        new Row("an item of format code 7", 1, () -> new SECSItem("TV", 7, "x"),
            "top item (format 7): Illegal format code(7)"),
        new Row("a nested member of a foreign value", 5, () -> new SECSList(new SECSItem("TV", 1),
                new SECSList(new SECSItem("TV", new UInt1(1)), new SECSItem("TV", SECSItem.U1, 5L))),
            "item 1.1 (U1): Parse error (\"UInt1\" other object found)"),
        new Row("an array with a null element", 5, () -> new SECSList(new SECSItem("TV", SECSItem.I4 | SECSItem.ARRAY,
                new Integer[] {1, null})),
            "item 0 (I4 array): Empty member object"),
        new Row("a name without definition", 5, () -> new SECSList(new SECSList(), new SECSItem("NOSUCHITEM", 1)),
            "item 1 (I4): illegal item name (NOSUCHITEM)"),
        new Row("a list member that is no item", 5, () -> {
                SECSList nested = new SECSList(new SECSItem("TV", 1));
                nested.add(new DefaultMutableTreeNode());
                return new SECSList(new SECSItem("TV", 2), nested);
            },
            "item 1.1: Member object not found (1)"),
        new Row("a list value member of no format", 5, () -> new SECSList(new SECSItem("TV",
                new ArrayList<Object>(Arrays.asList(1, new Object())))),
            "item 0 (L): Illegal memober atom."),
        new Row("a nested list whose getChildAt throws", 5, () -> new SECSList(new SECSItem("TV", 1), new BrokenList()),
            "item 1.0: Java exception during conversion: java.lang.IllegalStateException: broken on purpose"),
    };

    // S99F3: L[ A "A", L[ I2 1, I4 2 ] ].
    private static final String S99F3 =
        "00 01 63 03 00 00 00 00 00 00 01 02 41 01 41 01 02 69 02 00 01 71 04 00 00 00 02";

    public static void main(String[] args) {
        fromJava();
        toJava();
        Check.done("ConversionFaultTest");
    }

    private static void fromJava() {
        for (Row row : ROWS) {
            Codec.startLog();
            byte[] encoded = Codec.encode(new SECSMessage(99, row.function, false, row.body.make()));
            String log = Codec.stopLog();
            Check.isNull(encoded, row.name + ": refused");
            Check.equal(row.fault, ConversionFault.last(), row.name + ": the fault");
            Check.contains(log, "JSMessage::toMessage: " + row.fault + "\n", row.name + ": the fault logged");
            Check.isNull(Codec.encode(new MemberByMember(row.function, row.body.make())), row.name + ": refused member by member");
            Check.equal(row.fault, ConversionFault.last(), row.name + ": the fault member by member");
            Check.isTrue(Codec.encode(new SECSMessage(99, 1, false, new SECSItem("TV", 1))) != null, row.name + ": then one that converts");
            Check.isNull(ConversionFault.last(), row.name + ": which clears the fault");
        }
        Check.isNull(Codec.encode(new SECSMessage(99, 99, false)), "a stream and function without definition");
        Check.equal("no message definition for S99F99", ConversionFault.last(), "a stream and function without definition: the fault");
        Check.isNull(Codec.encode(null), "no message");
        Check.equal("no message (null)", ConversionFault.last(), "no message: the fault");
    }

    private static void toJava() {
        String[][] cases = {
            {"false", "item 1.2 (format 7): Illegal format code(7)"},
            {"true", "item 1.2 (L): Illegal format code(7)"},
        };
        for (String[] c : cases) {
            String what = "a received value that does not convert" + (c[0].equals("true") ? ", in a list value" : "");
            try {
                SECSMessage message = Codec.decodeWithStray(Codec.bytes(S99F3), Boolean.parseBoolean(c[0]));
                Check.isTrue(false, what + ": refused, but came as " + message);
            } catch (ConversionException refused) {
                Check.equal(c[1], refused.getMessage(), what + ": the exception's text");
            }
        }
        Check.isTrue(Codec.decode(Codec.bytes(S99F3)) != null, "the same message without it converts");
    }
}

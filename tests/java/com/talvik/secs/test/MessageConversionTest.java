package com.talvik.secs.test;

import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;
import javax.swing.tree.DefaultMutableTreeNode;
import javax.swing.tree.TreeNode;

/**
 * Pins the conversion of whole messages: header fields, bodies of one item, of lists with
 * nested lists, and no body; the Java objects that are refused, each with its log text
 * and without a Java exception left for the caller; and the plain text of a message.
 */
public final class MessageConversionTest {
    /** A list whose members cannot be read: its getChildAt throws. */
    static final class BrokenList extends SECSList {
        private static final long serialVersionUID = 1L;

        BrokenList() { add(new SECSItem("TV", 1)); }

        @Override
        public TreeNode getChildAt(int index) { throw new IllegalStateException("broken on purpose"); }
    }

    /** A value whose text cannot be had. */
    static final class BrokenText {
        @Override
        public String toString() { throw new IllegalStateException("broken on purpose"); }
    }

    private interface Body {
        void fill(SECSMessage message);
    }

    private static final class Refused {
        final String name;
        final Body body;
        final String log;

        Refused(String name, Body body, String log) {
            this.name = name;
            this.body = body;
            this.log = log;
        }
    }

    private static final Refused[] REFUSED = {
        new Refused("a null item name", m -> m.set(new SECSItem(null, 1)),
            "JSItem::toItem: Illegal object (\"m_name\" not found)\n"),
        new Refused("an item name without definition", m -> m.set(new SECSItem("NOSUCHITEM", 1)),
            "illegal item name (NOSUCHITEM)"),
        new Refused("a binary value with an Integer", m -> m.set(new SECSItem("TV", SECSItem.BINARY,
                new Object[] {(byte) 1, 2})),
            "JSBinary::toAtom: Parse error (\"byte\" other object found)\n"),
        new Refused("format code 7", m -> m.set(new SECSItem("TV", 7, "x")), "Illegal format code(7)"),
        new Refused("an I2 value that is an Integer", m -> m.set(new SECSItem("TV", SECSItem.I2, 5)),
            "JSInt2::toAtom: Parse error (\"short\" other object found)\n"),
        new Refused("a U4 array holding a Long", m -> m.set(new SECSItem("TV", SECSItem.U4 | SECSItem.ARRAY,
                new Object[] {5L})),
            "JSUInt4::toArray: Parse error (\"UInteger\" other object found)\n"),
        new Refused("an array with a null element", m -> m.set(new SECSItem("TV", SECSItem.I4 | SECSItem.ARRAY,
                new Integer[] {1, null})),
            "JSInt4::toArray: Empty member object\n"),
        new Refused("an ASCII text marked as an array", m -> m.set(new SECSItem("TV", SECSItem.ASCII | SECSItem.ARRAY,
                "AB")),
            "JSAscii::toArray: Illegal array type(80).\n"),
        new Refused("a list value that is no ArrayList", m -> m.set(new SECSItem("TV", SECSItem.LIST, "x")),
            "JSList::toAtom: Parse error (\"ArrayList\" other object found)\n"),
        new Refused("a list value member of no format", m -> m.set(new SECSItem("TV", SECSItem.LIST,
                new java.util.ArrayList<Object>(java.util.Arrays.asList(new Object())))),
            "JSList::toAtom: Illegal memober atom.\n"),
        new Refused("a user object that is no item", m -> m.setUserObject("text"),
            "JSItem::toItem: Illegal object (\"m_name\" not found)\n"),
        new Refused("a list member that is no item", m -> {
                SECSList list = new SECSList(new SECSItem("TV", 1));
                list.add(new DefaultMutableTreeNode());
                m.set(list);
            },
            "JSListItem::toItem: Member object not found (1)\n"),
        new Refused("a list whose getChildAt throws", m -> m.set(new BrokenList()),
            "Java exception during conversion: java.lang.IllegalStateException: broken on purpose\n"),
        new Refused("a text value whose toString throws", m -> m.set(new SECSItem("TV", SECSItem.ASCII,
                new BrokenText())),
            "Java exception during conversion: java.lang.IllegalStateException: broken on purpose\n"),
    };

    public static void main(String[] args) {
        headerFields();
        bodies();
        refused();
        plainText();
        Check.done("MessageConversionTest");
    }

    private static void headerFields() {
        SECSMessage s1f1 = new SECSMessage();
        s1f1.m_stnum = 257;
        s1f1.m_wait = true;
        s1f1.m_transactionNum = 0x01020304;
        Check.equal("00 01 81 01 00 00 01 02 03 04", Codec.hex(Codec.encode(s1f1)), "S1F1 without body");
        SECSMessage back = Codec.roundTrip(s1f1);
        Check.equal(257, back.m_stnum, "S1F1 back: stream and function");
        Check.isTrue(back.m_wait, "S1F1 back: wait bit");
        Check.equal(0x01020304, back.m_transactionNum, "S1F1 back: system bytes");
        Check.equal(0, back.getChildCount(), "S1F1 back: no body");
        Check.isNull(back.getUserObject(), "S1F1 back: no top item");

        SECSMessage s1f2 = new SECSMessage(1, 2, false);
        s1f2.m_transactionNum = 0xFFFFFFFE;
        Check.equal("00 01 01 02 00 00 FF FF FF FE", Codec.hex(Codec.encode(s1f2)), "S1F2: all 32 system bits");

        Check.isNull(Codec.encode(new SECSMessage(99, 99, false)), "a stream and function without definition");
        Check.isNull(Codec.encode(null), "no message");
    }

    private static void bodies() {
        SECSMessage top = new SECSMessage(99, 3, false,
            new SECSList(new SECSItem("TV", "A"), new SECSList(new SECSItem("TV", (short) 1), new SECSItem("TV", 2))));
        String bytes = "00 01 63 03 00 00 00 00 00 00 01 02 41 01 41 01 02 69 02 00 01 71 04 00 00 00 02";
        Check.equal(bytes, Codec.hex(Codec.encode(top)), "a top list of an item and a nested list");
        SECSMessage decoded = Codec.decode(Codec.bytes(bytes));
        Check.equal(top.toString(), decoded.toString(), "the same list decoded");
        SECSItem list = decoded.getItem();
        Check.isTrue(list instanceof SECSList, "the top node is a SECSList");
        Check.isNull(decoded.getUserObject(), "a top list is no user object");
        Check.isTrue(list.getChildAt(0) instanceof SECSItem && !(list.getChildAt(0) instanceof SECSList),
            "its first member is an item");
        Check.isTrue(list.getChildAt(1) instanceof SECSList, "its second member a nested list");
        Check.equal(top.toString(), Codec.roundTrip(top).toString(), "the same list back from the library");

        SECSMessage item = new SECSMessage(99, 1, false, new SECSItem("TV", "x"));
        Check.isTrue(item.getUserObject() == item.getItem(), "a top item is the user object");
        Check.equal(top.toString(), Codec.roundTrip(topListAsUserObject(top)).toString(),
            "a SECSList given as the user object is the top list");

        SECSMessage twoChildren = new SECSMessage(99, 1, false);
        twoChildren.add(new SECSList());
        twoChildren.add(new SECSList());
        Check.equal("00 01 63 01 00 00 00 00 00 00", Codec.hex(Codec.encode(twoChildren)),
            "two children and no user object: no body");

        SECSMessage emptyList = new SECSMessage(99, 5, false, new SECSList());
        Check.equal("00 01 63 05 00 00 00 00 00 00 01 00", Codec.hex(Codec.encode(emptyList)), "an empty top list");
    }

    private static SECSMessage topListAsUserObject(SECSMessage top) {
        SECSMessage message = new SECSMessage(99, 3, false);
        SECSItem list = top.getItem();
        message.setUserObject(list);
        return message;
    }

    private static void refused() {
        for (Refused row : REFUSED) {
            SECSMessage message = new SECSMessage(99, 1, false);
            row.body.fill(message);
            Codec.startLog();
            byte[] encoded = Codec.encode(message);
            String log = Codec.stopLog();
            Check.isNull(encoded, row.name + ": refused");
            Check.contains(log, row.log, row.name + ": log");
        }
    }

    private static void plainText() {
        SECSMessage message = Codec.decode(Codec.bytes(
            "00 01 86 0B 00 00 00 01 00 02 01 03 B1 04 00 00 00 01 B1 04 00 00 00 0A 01 01 01 02 B1 04 00 00 00 05 "
                + "01 02 41 02 4F 4B 01 02 A5 01 01 A5 01 02"));
        Check.equal("MESSAGE {0x10002 WAIT} S6F11\n"
                + "  L[3]\n"
                + "    DATAID: U4 1\n"
                + "    CEID: U4 10\n"
                + "    L[1]\n"
                + "      L[2]\n"
                + "        RPTID: U4 5\n"
                + "        L[2]\n"
                + "          V: A \"OK\"\n"
                + "          V: L { 1 2 }\n",
            message.toString(), "S6F11 in its plain form");
        SECSItem values = ((SECSList) ((SECSList) ((SECSList) message.getItem()).get(2)).get(0)).get(1);
        Check.equal("ArrayList:[UInt1:1, UInt1:2]", Check.describe(((SECSList) values).get(1).m_value),
            "a list V is held whole as an ArrayList");
    }
}

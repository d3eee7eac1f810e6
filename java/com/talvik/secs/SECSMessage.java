package com.talvik.secs;

import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.swing.tree.DefaultMutableTreeNode;

/**
 * One SECS-II message: stream and function ({@link #m_stnum} = stream &times; 256 +
 * function), the wait bit ({@link #m_wait}), the system bytes ({@link #m_transactionNum})
 * and its body, one top item. A plain top item is the node's {@code userObject} (and its
 * one child); a top list is its one child, with a null {@code userObject}. A message
 * without either has no body. Messages are not synchronised.
 */
public class SECSMessage extends DefaultMutableTreeNode {
    private static final long serialVersionUID = 1L;
    private static final Pattern NAME = Pattern.compile("S(\\d+)F(\\d+)");

    /** Stream &times; 256 + function. */
    public int m_stnum;
    /** The wait bit: a reply is expected. */
    public boolean m_wait;
    /** The system bytes, as the 32-bit value of header bytes 6 to 9. */
    public int m_transactionNum;

    public SECSMessage() {}

    public SECSMessage(int stream, int function, boolean wait) {
        m_stnum = stream * 256 + function;
        m_wait = wait;
    }

    public SECSMessage(int stream, int function, boolean wait, SECSItem body) {
        this(stream, function, wait);
        set(body);
    }

    /**
     * A message named {@code S<stream>F<function>}, as received messages are made.
     *
     * @throws IllegalArgumentException for a name of another form
     */
    public SECSMessage(String name, boolean wait, int transactionNum) {
        Matcher m = NAME.matcher(name);
        if (!m.matches())
            throw new IllegalArgumentException("not a message name: " + name);
        m_stnum = Integer.parseInt(m.group(1)) * 256 + Integer.parseInt(m.group(2));
        m_wait = wait;
        m_transactionNum = transactionNum;
    }

    /** Makes the list the message's body (null: no body). */
    public void set(SECSList list) {
        removeAllChildren();
        userObject = null;
        if (list != null)
            add(list);
    }

    /** Makes the item the message's body (a list is taken as the top list; null: no body). */
    public void set(SECSItem item) {
        if (item == null || item instanceof SECSList) {
            set((SECSList) item);
            return;
        }
        removeAllChildren();
        add(item);
        userObject = item;
    }

    /** The top item or list, or null without body. */
    public SECSItem getItem() {
        if (userObject instanceof SECSItem)
            return (SECSItem) userObject;
        if (getChildCount() == 1 && getChildAt(0) instanceof SECSItem)
            return (SECSItem) getChildAt(0);
        return null;
    }

    public int getStream() { return (m_stnum >> 8) & 0xFF; }
    public int getFunction() { return m_stnum & 0xFF; }
    /** {@code S<stream>F<function>}. */
    public String getName() { return "S" + getStream() + "F" + getFunction(); }
    public boolean isWait() { return m_wait; }
    public int getTransactionNum() { return m_transactionNum; }
    /** An odd function is a primary message. */
    public boolean isPrimary() { return (getFunction() & 1) == 1; }

    /**
     * The plain form: {@code MESSAGE {0x7 WAIT} S1F3}, then the body, one item per line
     * indented by its depth, as in {@code SVID: U4 1}.
     */
    @Override
    public String toString() {
        StringBuilder out = new StringBuilder();
        out.append("MESSAGE {0x").append(Integer.toHexString(m_transactionNum).toUpperCase());
        out.append(m_wait ? " WAIT} " : "} ").append(getName()).append('\n');
        SECSItem item = getItem();
        if (item != null)
            item.appendTo(out, 1);
        return out.toString();
    }

    // Typed readers by index path from the top item: getString(0) is member 0 of the top
    // list, getInt() the top item's own value (see the readers of SECSItem). A message
    // without body, a path that does not fit or an item of another format throws a
    // SECSPathException that names the message and the path.

    private SECSItem body(int[] path) {
        SECSItem top = getItem();
        if (top == null)
            throw new SECSPathException(getName(), path, "the message has no body");
        return top;
    }

    public SECSItem getItem(int... path) { return SECSItem.itemAt(body(path), getName(), path); }
    public SECSList getList(int... path) { return SECSItem.listAt(body(path), getName(), path); }
    public String getString(int... path) { return SECSItem.stringAt(body(path), getName(), path); }
    public int getInt(int... path) { return SECSItem.intAt(body(path), getName(), path); }
    public long getLong(int... path) { return SECSItem.longAt(body(path), getName(), path); }
    public long[] getLongs(int... path) { return SECSItem.longsAt(body(path), getName(), path); }
    public double getDouble(int... path) { return SECSItem.doubleAt(body(path), getName(), path); }
    public boolean getBoolean(int... path) { return SECSItem.booleanAt(body(path), getName(), path); }
    public byte[] getBytes(int... path) { return SECSItem.bytesAt(body(path), getName(), path); }
}

package com.talvik.secs;

/**
 * A SECS-II list of a message body: its members are its children, in order, each
 * a {@link SECSItem} or a nested {@code SECSList}. It is itself an item (format
 * {@link #LIST}, no name, no value, a null {@code userObject}), so that a nested list is
 * added like any member. Lists are not synchronised.
 */
public class SECSList extends SECSItem {
    private static final long serialVersionUID = 1L;

    public SECSList() {
        super(null, LIST, null);
        userObject = null;
    }

    /** A list of the given members. */
    public SECSList(SECSItem... members) {
        this();
        for (SECSItem member : members)
            add(member);
    }

    /** Appends a member: an item, or a nested list. A member belongs to one list at a time. */
    public void add(SECSItem member) { super.add(member); }

    /** Makes the given list this list's only member. */
    public void set(SECSList list) {
        removeAllChildren();
        if (list != null)
            add(list);
    }

    /** The number of members. */
    public int size() { return getChildCount(); }

    /** Member i: the item or nested list, or a tree node's item added otherwise; else null. */
    public SECSItem get(int i) {
        Object node = getChildAt(i);
        if (node instanceof SECSItem)
            return (SECSItem) node;
        if (node instanceof javax.swing.tree.DefaultMutableTreeNode) {
            Object user = ((javax.swing.tree.DefaultMutableTreeNode) node).getUserObject();
            return user instanceof SECSItem ? (SECSItem) user : null;
        }
        return null;
    }

    /** {@code L[n]}, then each member on its own line, one level deeper. */
    @Override
    void appendTo(StringBuilder out, int depth) {
        indent(out, depth);
        out.append("L[").append(size()).append("]\n");
        for (int i = 0; i < size(); ++i) {
            SECSItem member = get(i);
            if (member != null)
                member.appendTo(out, depth + 1);
        }
    }
}

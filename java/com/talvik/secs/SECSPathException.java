package com.talvik.secs;

/**
 * A typed reader of {@link SECSItem} or {@link SECSMessage} found no item of the asked
 * kind at the index path: a member is missing, a step goes into an item that is no list,
 * or the item there has another format. The message names the path and what was found.
 */
public class SECSPathException extends IllegalArgumentException {
    private static final long serialVersionUID = 1L;
    private final int[] path;

    /** where: the message whose body was read (its name), or null for an item. */
    public SECSPathException(String where, int[] path, String problem) {
        super((where == null ? "" : where + " ") + SECSItem.pathText(path) + ": " + problem);
        this.path = path.clone();
    }

    /** The index path that was read. */
    public int[] getPath() { return path.clone(); }
}

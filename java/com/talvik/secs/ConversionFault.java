package com.talvik.secs;

/**
 * Why the last message from Java could not be converted on the calling thread. When
 * {@link SECSDriver#send} returns -1 because the message does not convert, {@link #last()}
 * names the item at fault and the reason, as in
 * {@code item 1.2 (U1): Parse error ("UInt1" other object found)}: the item's position
 * counted as {@code getChildAt} counts the members of the top list and of its nested lists
 * (from 0; {@code top item} for the message's top item or list itself), its format, and
 * the converter's text. The native library logs the same text.
 */
public final class ConversionFault {
    private static final ThreadLocal<String> LAST = new ThreadLocal<String>();

    private ConversionFault() {}

    /** The fault of the last conversion of a message from Java on this thread; null when it converted. */
    public static String last() { return LAST.get(); }

    /** Called as each conversion starts (null) and by the natives when it fails. */
    static void set(String fault) { LAST.set(fault); }
}

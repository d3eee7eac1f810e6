package com.talvik.secs;

/** A JIS-8 text class without its getBytes(), for the test of the checked look-ups. */
public final class Jis {
    private final byte[] bytes;

    public Jis(byte[] bytes) { this.bytes = bytes; }

    public int length() { return bytes.length; }
}

package com.talvik.secs;

import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * A SECS-II JIS-8 text (format code 17): the text's bytes as they travel
 * (JIS X 0201: ASCII and half-width katakana), without a terminator. The bytes
 * are copied in and out, so a Jis never changes.
 */
public final class Jis {
    private static final Charset JIS_X0201 = jisCharset();
    private final byte[] bytes;

    public Jis(byte[] bytes) { this.bytes = bytes == null ? new byte[0] : bytes.clone(); }
    /** The text encoded in JIS X 0201 (ISO 8859-1 where the JVM lacks it). */
    public Jis(String text) { this(text.getBytes(JIS_X0201)); }

    public byte[] getBytes() { return bytes.clone(); }
    public int length() { return bytes.length; }

    @Override public boolean equals(Object other) { return other instanceof Jis && Arrays.equals(((Jis) other).bytes, bytes); }
    @Override public int hashCode() { return Arrays.hashCode(bytes); }
    /** The text decoded from JIS X 0201. */
    @Override public String toString() { return new String(bytes, JIS_X0201); }

    private static Charset jisCharset() {
        try {
            return Charset.forName("JIS_X0201");
        } catch (RuntimeException unsupported) {
            return StandardCharsets.ISO_8859_1;
        }
    }
}

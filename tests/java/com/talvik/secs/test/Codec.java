package com.talvik.secs.test;

import com.talvik.secs.SECSMessage;

/**
 * Test-only native methods over the converters of the Java binding (library
 * secsjnitest, which links libsecsjni): Java messages to and from the library's
 * encoding, the converters' set-up and look-ups, and the library's error log.
 */
public final class Codec {
    static {
        try {
            // Loads libsecsjni as applications do (the secs.jni.library property).
            Class.forName("com.talvik.secs.SECSDriver");
        } catch (ClassNotFoundException e) {
            throw new ExceptionInInitializerError(e);
        }
        System.loadLibrary("secsjnitest");
    }

    private Codec() {}

    /** The message's header and body as the library encodes them; null when it does not convert. */
    public static native byte[] encode(SECSMessage message);
    /** The bytes of a received message decoded against the definitions, as a Java message. */
    public static native SECSMessage decode(byte[] bytes);
    /** The bytes decoded, then converted to Java by the member-by-member converters. */
    public static native SECSMessage decodeMemberByMember(byte[] bytes);
    /**
     * The bytes of an S99F3 decoded, with an item appended to the nested list whose value
     * cannot be converted (a stray atom, or a list value holding one), converted to Java.
     */
    public static native SECSMessage decodeWithStray(byte[] bytes, boolean inListValue);
    /** The message converted to the library's message and back. */
    public static native SECSMessage roundTrip(SECSMessage message);
    /** Sets the converters up: null, or the error's text. */
    public static native String init();
    /** Looks a class (and a method of it, when name is not null) up: null, or the error's text. */
    public static native String lookUp(String className, String name, String signature);
    /** Records what the library logs at error priority from now on. */
    public static native void startLog();
    /** Ends the recording: the error texts logged since startLog. */
    public static native String stopLog();
    /** The C heap in use, in bytes. */
    public static native long nativeHeap();

    /** The bytes written in hexadecimal, blank separated: "01 02 A5". */
    public static byte[] bytes(String hex) {
        String[] parts = hex.trim().isEmpty() ? new String[0] : hex.trim().split("\\s+");
        byte[] result = new byte[parts.length];
        for (int i = 0; i < parts.length; ++i)
            result[i] = (byte) Integer.parseInt(parts[i], 16);
        return result;
    }

    public static String hex(byte[] bytes) {
        if (bytes == null)
            return null;
        StringBuilder out = new StringBuilder();
        for (byte b : bytes)
            out.append(out.length() == 0 ? "" : " ").append(String.format("%02X", b & 0xFF));
        return out.toString();
    }
}

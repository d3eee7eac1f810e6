package com.talvik.secs.test;

/**
 * The configuration record that the binding builds from a Java parameter object (test-only
 * native method of secsjnitest).
 */
public final class Parameters {
    static {
        try {
            // Loads libsecsjni as applications do (the secs.jni.library property).
            Class.forName("com.talvik.secs.SECSDriver");
        } catch (ClassNotFoundException e) {
            throw new ExceptionInInitializerError(e);
        }
        System.loadLibrary("secsjnitest");
    }

    private Parameters() {}

    /**
     * {protocol, t3, linktestTime, hexDump} and for HSMS {t5, t6, t7, t8} after them; null
     * when the binding refuses the object.
     */
    public static native int[] read(Object parameter);
}

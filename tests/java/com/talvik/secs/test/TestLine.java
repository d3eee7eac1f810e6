package com.talvik.secs.test;

/**
 * A null modem of two pseudo-terminal pairs, made by the native test library, for the
 * SECS-I tests: open() returns the two device paths, close() ends it.
 */
public final class TestLine {
    static {
        System.loadLibrary("secsjnitest");
    }

    private TestLine() {}

    public static native String[] open();

    public static native void close();
}

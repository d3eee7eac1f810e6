package com.talvik.secs;

/**
 * A SECS-II U1 value (format code 41): an unsigned 8-bit integer, 0 to 255.
 * The constructor keeps the low 8 bits of its argument; byteValue() gives
 * those bits as a Java byte (200 reads as -56), intValue() the unsigned value.
 */
public final class UInt1 extends Number implements Comparable<UInt1> {
    private static final long serialVersionUID = 1L;
    private final byte value;

    public UInt1(int value) { this.value = (byte) value; }

    @Override public byte byteValue() { return value; }
    @Override public short shortValue() { return (short) intValue(); }
    @Override public int intValue() { return value & 0xFF; }
    @Override public long longValue() { return intValue(); }
    @Override public float floatValue() { return intValue(); }
    @Override public double doubleValue() { return intValue(); }

    @Override public int compareTo(UInt1 other) { return Integer.compare(intValue(), other.intValue()); }
    @Override public boolean equals(Object other) { return other instanceof UInt1 && ((UInt1) other).value == value; }
    @Override public int hashCode() { return intValue(); }
    @Override public String toString() { return Integer.toString(intValue()); }
}

package com.talvik.secs;

/**
 * A SECS-II I1 value (format code 25): a signed 8-bit integer. The constructor
 * keeps the low 8 bits of its argument.
 */
public final class Int1 extends Number implements Comparable<Int1> {
    private static final long serialVersionUID = 1L;
    private final byte value;

    public Int1(int value) { this.value = (byte) value; }

    @Override public byte byteValue() { return value; }
    @Override public short shortValue() { return value; }
    @Override public int intValue() { return value; }
    @Override public long longValue() { return value; }
    @Override public float floatValue() { return value; }
    @Override public double doubleValue() { return value; }

    @Override public int compareTo(Int1 other) { return Byte.compare(value, other.value); }
    @Override public boolean equals(Object other) { return other instanceof Int1 && ((Int1) other).value == value; }
    @Override public int hashCode() { return value; }
    @Override public String toString() { return Byte.toString(value); }
}

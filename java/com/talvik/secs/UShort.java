package com.talvik.secs;

/**
 * A SECS-II U2 value (format code 42): an unsigned 16-bit integer, 0 to
 * 65535. The constructor keeps the low 16 bits of its argument.
 */
public final class UShort extends Number implements Comparable<UShort> {
    private static final long serialVersionUID = 1L;
    private final int value;

    public UShort(int value) { this.value = value & 0xFFFF; }

    @Override public int intValue() { return value; }
    @Override public long longValue() { return value; }
    @Override public float floatValue() { return value; }
    @Override public double doubleValue() { return value; }

    @Override public int compareTo(UShort other) { return Integer.compare(value, other.value); }
    @Override public boolean equals(Object other) { return other instanceof UShort && ((UShort) other).value == value; }
    @Override public int hashCode() { return value; }
    @Override public String toString() { return Integer.toString(value); }
}

package com.talvik.secs;

/**
 * A SECS-II U4 value (format code 44): an unsigned 32-bit integer, 0 to
 * 4294967295. The 32 bits travel in a Java int: intValue() gives them as they
 * are (4294967295 reads as -1), longValue() the unsigned value.
 */
public final class UInteger extends Number implements Comparable<UInteger> {
    private static final long serialVersionUID = 1L;
    private final int value;

    public UInteger(int value) { this.value = value; }
    /** The low 32 bits of value. */
    public UInteger(long value) { this.value = (int) value; }

    @Override public int intValue() { return value; }
    @Override public long longValue() { return Integer.toUnsignedLong(value); }
    @Override public float floatValue() { return longValue(); }
    @Override public double doubleValue() { return longValue(); }

    @Override public int compareTo(UInteger other) { return Integer.compareUnsigned(value, other.value); }
    @Override public boolean equals(Object other) { return other instanceof UInteger && ((UInteger) other).value == value; }
    @Override public int hashCode() { return value; }
    @Override public String toString() { return Integer.toUnsignedString(value); }
}

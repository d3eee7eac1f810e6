package com.talvik.secs;

import java.math.BigInteger;

/**
 * A SECS-II U8 value (format code 40): an unsigned 64-bit integer. The 64 bits
 * travel in a Java long: longValue() gives them as they are, toString() and
 * bigIntegerValue() the unsigned value.
 */
public final class ULong extends Number implements Comparable<ULong> {
    private static final long serialVersionUID = 1L;
    private final long value;

    public ULong(long value) { this.value = value; }

    @Override public int intValue() { return (int) value; }
    @Override public long longValue() { return value; }
    @Override public float floatValue() { return bigIntegerValue().floatValue(); }
    @Override public double doubleValue() { return bigIntegerValue().doubleValue(); }
    public BigInteger bigIntegerValue() { return new BigInteger(Long.toUnsignedString(value)); }

    @Override public int compareTo(ULong other) { return Long.compareUnsigned(value, other.value); }
    @Override public boolean equals(Object other) { return other instanceof ULong && ((ULong) other).value == value; }
    @Override public int hashCode() { return Long.hashCode(value); }
    @Override public String toString() { return Long.toUnsignedString(value); }
}

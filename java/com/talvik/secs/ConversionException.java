package com.talvik.secs;

/**
 * Thrown in place of a received message that cannot be converted to Java objects. Its
 * text names the item at fault as {@link ConversionFault} does, as in
 * {@code item 2 (U4): Illegal format code(7)}.
 */
public class ConversionException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public ConversionException(String message) { super(message); }
}

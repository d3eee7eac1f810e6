package com.talvik.secs.test;

import java.lang.reflect.Array;
import java.util.List;

/**
 * The assertions of the Java tests, each a plain main(): a failed check prints what was
 * expected and what came, and {@link #done} prints a summary and ends the JVM with
 * status 1 when any check failed.
 */
public final class Check {
    private static int checks;
    private static int failures;

    private Check() {}

    public static void equal(Object expected, Object actual, String what) {
        ++checks;
        boolean same = expected == null ? actual == null
                : actual != null && describe(expected).equals(describe(actual));
        if (!same)
            fail(what, "expected <" + describe(expected) + "> but got <" + describe(actual) + ">");
    }

    public static void isTrue(boolean condition, String what) {
        ++checks;
        if (!condition)
            fail(what, "is false");
    }

    public static void isNull(Object value, String what) {
        ++checks;
        if (value != null)
            fail(what, "expected null but got <" + describe(value) + ">");
    }

    public static void contains(String text, String part, String what) {
        ++checks;
        if (text == null || !text.contains(part))
            fail(what, "<" + text + "> does not contain <" + part + ">");
    }

    /** Prints the summary and exits: status 1 when a check failed. */
    public static void done(String test) {
        if (failures == 0)
            System.out.println(test + ": all " + checks + " checks held");
        else
            System.out.println(test + ": " + failures + " of " + checks + " checks FAILED");
        System.exit(failures == 0 ? 0 : 1);
    }

    /**
     * A value with its class, arrays and lists element by element, as in
     * {@code short[]:[1, 2]} or {@code ArrayList:[String:AB, UInteger:7]}.
     */
    public static String describe(Object value) {
        if (value == null)
            return "null";
        StringBuilder out = new StringBuilder(value.getClass().getSimpleName()).append(':');
        if (value instanceof List) {
            out.append('[');
            String separator = "";
            for (Object member : (List<?>) value) {
                out.append(separator).append(describe(member));
                separator = ", ";
            }
            return out.append(']').toString();
        }
        if (value.getClass().isArray()) {
            out.append('[');
            for (int i = 0; i < Array.getLength(value); ++i)
                out.append(i == 0 ? "" : ", ").append(Array.get(value, i));
            return out.append(']').toString();
        }
        if (value instanceof com.talvik.secs.Jis)
            return out.append(describe(((com.talvik.secs.Jis) value).getBytes())).toString();
        return out.append(value).toString();
    }

    private static void fail(String what, String detail) {
        ++failures;
        System.out.println("FAILED " + what + ": " + detail);
    }
}

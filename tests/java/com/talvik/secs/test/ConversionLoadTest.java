package com.talvik.secs.test;

import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;
import com.talvik.secs.UInteger;
import java.util.ArrayList;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Pins conversions of many elements and many conversions under the JVM's JNI checks:
 * 10,000 items, list members and array elements convert both ways within the local
 * reference capacity, a long loop of conversions leaves the C heap as it was, and
 * threads convert at once, each with its own JNI environment.
 */
public final class ConversionLoadTest {
    private static final int MANY = 10000;

    public static void main(String[] args) throws InterruptedException {
        manyItems();
        manyMembersAndElements();
        longLoop();
        threads();
        Check.done("ConversionLoadTest");
    }

    private static SECSMessage listOf(int items) {
        SECSList list = new SECSList();
        for (int i = 0; i < items; ++i)
            list.add(new SECSItem("TV", i));
        return new SECSMessage(99, 5, false, list);
    }

    private static void manyItems() {
        byte[] encoded = Codec.encode(listOf(MANY));
        Check.equal(10 + 3 + 6 * MANY, encoded.length, "10,000 items: length");
        Check.equal("02 27 10 71 04 00 00 00 00", Codec.hex(java.util.Arrays.copyOfRange(encoded, 10, 19)),
            "10,000 items: list header and first item");
        Check.equal("71 04 00 00 27 0F", Codec.hex(java.util.Arrays.copyOfRange(encoded, encoded.length - 6,
            encoded.length)), "10,000 items: last item");
        SECSList decoded = (SECSList) Codec.decode(encoded).getItem();
        Check.equal(MANY, decoded.size(), "10,000 items decoded");
        Check.equal(9999, decoded.get(MANY - 1).m_value, "10,000 items decoded: last value");
        SECSList back = (SECSList) Codec.roundTrip(listOf(MANY)).getItem();
        Check.equal(MANY, back.size(), "10,000 items back from the library");
    }

    private static void manyMembersAndElements() {
        ArrayList<Object> members = new ArrayList<Object>();
        int[] ints = new int[MANY];
        UInteger[] wrappers = new UInteger[MANY];
        for (int i = 0; i < MANY; ++i) {
            members.add(i);
            ints[i] = i;
            wrappers[i] = new UInteger(i);
        }
        Object[][] values = {{"list value", members}, {"I4 array", ints}, {"U4 array", wrappers}};
        for (Object[] value : values) {
            String what = MANY + " elements of a " + value[0];
            SECSItem item = value[1] instanceof ArrayList ? new SECSItem("TV", (ArrayList<?>) value[1])
                : value[1] instanceof int[] ? new SECSItem("TV", (int[]) value[1])
                : new SECSItem("TV", (UInteger[]) value[1]);
            SECSMessage message = new SECSMessage(99, 1, false, item);
            Check.equal(value[1], Codec.roundTrip(message).getItem().m_value, what + " back from the library");
            Check.equal(value[1], Codec.decode(Codec.encode(message)).getItem().m_value, what + " decoded");
        }
    }

    // One thousand items converted both ways 200 times: the C heap does not grow by more
    // than a small part of what one lost message of them would leave behind each time.
    // The JVM's compiler threads allocate from the same heap while the loop runs (on a busy
    // machine they compile it late, during a round): a leak grows in every round, their
    // arenas do not, so the smallest growth of three rounds counts.
    private static void longLoop() {
        SECSMessage message = listOf(1000);
        for (int i = 0; i < 20; ++i)
            Codec.decode(Codec.encode(Codec.roundTrip(message)));
        final long limit = 8L * 1024 * 1024;
        long grown = Long.MAX_VALUE;
        for (int round = 0; round < 3 && grown >= limit; ++round) {
            System.gc();
            long before = Codec.nativeHeap();
            for (int i = 0; i < 200; ++i)
                Codec.decode(Codec.encode(Codec.roundTrip(message)));
            System.gc();
            grown = Math.min(grown, Codec.nativeHeap() - before);
        }
        Check.isTrue(grown < limit, "200 conversions of 1,000 items: the C heap grew by " + grown + " bytes");
    }

    private static void threads() throws InterruptedException {
        final SECSMessage message = listOf(500);
        final String expected = message.toString();
        final AtomicInteger wrong = new AtomicInteger();
        Thread[] threads = new Thread[4];
        for (int t = 0; t < threads.length; ++t) {
            threads[t] = new Thread(() -> {
                for (int i = 0; i < 25; ++i) {
                    SECSMessage back = Codec.decode(Codec.encode(Codec.roundTrip(message)));
                    if (back == null || !expected.equals(back.toString()))
                        wrong.incrementAndGet();
                }
            });
            threads[t].start();
        }
        for (Thread thread : threads)
            thread.join();
        Check.equal(0, wrong.get(), "conversions on four threads at once that came back changed");
    }
}

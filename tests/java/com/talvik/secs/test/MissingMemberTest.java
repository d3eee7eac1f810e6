package com.talvik.secs.test;

import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSMessage;

/**
 * Pins the checked look-ups: a missing class, method or field gives an error text that
 * names it, with no Java error left pending. Run with the argument "incomplete" on a class
 * path whose com.talvik.secs.Jis lacks getBytes, the converters refuse to set up, name the
 * method, and every conversion fails cleanly instead of using a missing member.
 */
public final class MissingMemberTest {
    private static final String[][] LOOK_UPS = {
        {"com/talvik/secs/NoSuchClass", null, null, "Java class not found: com/talvik/secs/NoSuchClass"},
        {"com/talvik/secs/SECSItem", "noSuchMethod", "()V",
            "Java method not found: com/talvik/secs/SECSItem.noSuchMethod ()V"},
        {"com/talvik/secs/SECSItem", "<init>", "(Ljava/lang/String;Ljava/lang/Thread;)V",
            "Java method not found: com/talvik/secs/SECSItem.<init> (Ljava/lang/String;Ljava/lang/Thread;)V"},
        {"com/talvik/secs/SECSItem", "<init>", "(Ljava/lang/String;S)V", null},
    };

    public static void main(String[] args) {
        if (args.length > 0 && args[0].equals("incomplete"))
            incomplete();
        else
            lookUps();
        Check.done("MissingMemberTest");
    }

    private static void lookUps() {
        for (String[] row : LOOK_UPS)
            Check.equal(row[3], Codec.lookUp(row[0], row[1], row[2]), "look-up of " + row[0] + " " + row[1]);
    }

    private static void incomplete() {
        String error = Codec.init();
        Check.equal("Java method not found: com/talvik/secs/Jis.getBytes ()[B", error, "set-up with Jis lacking getBytes");
        Check.equal(error, Codec.init(), "a second set-up tries again and fails the same way");
        Codec.startLog();
        byte[] encoded = Codec.encode(new SECSMessage(99, 1, false, new SECSItem("TV", 1)));
        SECSMessage decoded = Codec.decode(Codec.bytes("00 01 63 01 00 00 00 00 00 00 71 04 00 00 00 01"));
        String log = Codec.stopLog();
        Check.contains(log, "JSMessage::toMessage: Java classes not set up", "encode refuses, and says why");
        Check.contains(log, "JSMessage::toItemObj: Java classes not set up", "decode refuses, and says why");
        Check.isNull(encoded, "nothing encoded");
        Check.isNull(decoded, "nothing decoded");
    }
}

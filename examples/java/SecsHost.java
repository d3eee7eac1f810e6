import com.talvik.secs.SECSDriver;
import com.talvik.secs.SECSException;
import com.talvik.secs.SECSItem;
import com.talvik.secs.SECSList;
import com.talvik.secs.SECSMessage;

/**
 * A host over HSMS through the Java binding: establishes communication (S1F13), asks the
 * equipment whether it is there (S1F1), sends a remote command (S2F41) and acknowledges
 * the event report the equipment sends then (S6F11). Each request returns its reply or
 * throws a SECSException that says how it ended instead.
 *
 * <pre>
 *   java -cp secs.jar:. -Djava.library.path=DIR SecsHost 127.0.0.1 5000
 * </pre>
 * (secs-demo --listen 5000 is an equipment to try it with.)
 */
public final class SecsHost {
    public static void main(String[] args) throws SECSException {
        // Neither banner nor log-server notice on standard output.
        System.setProperty("secs.quiet", "true");
        SECSDriver.HsmsParm parameters =
            new SECSDriver.HsmsParm(null, 1, false, 0, Integer.parseInt(args[1]), args[0]);
        parameters.m_t3 = 10000;    // the reply time-out, ms
        parameters.m_hexDump = 0;   // no dump of every frame
        SECSDriver driver = new SECSDriver();
        if (driver.open(parameters) != 0)
            throw new IllegalStateException("open: " + driver.lastError());
        try {
            if (!driver.waitSelected(10000))
                throw new IllegalStateException("no equipment at " + args[0] + ":" + args[1]);

            SECSMessage s1f14 = driver.request(new SECSMessage(1, 13, true, new SECSList()), 0);
            System.out.println("S1F13: COMMACK " + s1f14.getBytes(0)[0] + ", model " + s1f14.getString(1, 0));

            SECSMessage s1f2 = driver.request(new SECSMessage(1, 1, true), 0);
            System.out.println("S1F1: " + s1f2.getString(0) + " " + s1f2.getString(1));

            SECSList command = new SECSList(new SECSItem("RCMD", "START"), new SECSList());
            SECSMessage s2f42 = driver.request(new SECSMessage(2, 41, true, command), 0);
            System.out.println("S2F41: HCACK " + s2f42.getBytes(0)[0]);

            // The equipment reports the event of the command; the host acknowledges it.
            SECSMessage s6f11 = driver.receive(10000);
            if (s6f11 == null || s6f11.getStream() != 6 || s6f11.getFunction() != 11)
                throw new IllegalStateException("no event report but " + s6f11);
            System.out.println("S6F11: event " + s6f11.getLong(1));
            SECSMessage s6f12 = new SECSMessage(6, 12, false, new SECSItem("ACKC6", new byte[] {0}));
            s6f12.m_transactionNum = s6f11.m_transactionNum;   // a reply goes under its primary's system bytes
            if (driver.send(s6f12) != 0)
                throw new IllegalStateException("S6F12: " + driver.lastError());
        } finally {
            driver.close();
        }
    }
}

// The main page's link state on its own: the stages a link goes through, the
// changes refused, and what a status shown changed.

#include "tests/support/TestMain.h"
#include "ui/MainLinkState.h"

using Stage = MainLinkState::Stage;
// Registers Stage with Qt's meta-type system so that addColumn<Stage> and QFETCH(Stage, ...) can
// carry it through the data table; without it those two calls do not compile.
Q_DECLARE_METATYPE(MainLinkState::Stage)

namespace {
// One step: "choose <port>", "up", "failed <port>", "lost", "identity",
// "status <n>", "restart" or "reset". A step that ends in " -> yes" or " -> no"
// checks what it returned (for "restart": whether it may be sent).
void apply(MainLinkState& link, const QString& step)
{
    // Splitting on " -> " gives one part for a plain step and two for a checked one, e.g. "failed
    // COM3 -> yes" becomes ["failed COM3", "yes"]; only the second form is checked below.
    const QStringList parts = step.split(QStringLiteral(" -> "));
    const QStringList words = parts.first().split(' ');
    const QString what = words.first();
    // QStringList::value returns an empty string past the end, so a step with no argument such as
    // "up" or "lost" gets an empty arg rather than an out-of-range read.
    const QString arg = words.value(1);
    // Steps that return nothing ("choose", "up", "reset") leave this at true; for "status" it is
    // whether show() produced a change, called with time 0 because these rows only check stages.
    bool answer = true;
    if (what == "choose")
        link.choosePort(arg);
    else if (what == "up")
        link.linkUp();
    else if (what == "failed")
        answer = link.linkFailed(arg);
    else if (what == "lost")
        answer = link.linkLost();
    else if (what == "identity")
        answer = link.identify();
    else if (what == "status")
        answer = link.show(arg.toInt(), 0).has_value();
    else if (what == "restart")
        answer = link.canRestart();
    else if (what == "reset")
        link.reset();
    else
        QFAIL(qPrintable("unknown step " + step));
    // Anything other than exactly "yes" after the arrow counts as an expected no. QFAIL and
    // QVERIFY2 return only from apply(), which is why stages() checks for a failure after each
    // step.
    if (parts.size() > 1)
        QVERIFY2(answer == (parts.at(1) == "yes"), qPrintable(step));
}
} // namespace

// Each slot X runs once per row added by X_data; the rows build a fresh MainLinkState, so no state
// carries from one row to the next.
class TestMainLinkState : public QObject
{
    Q_OBJECT
private slots:
    void stages_data();
    void stages();
    void statusChanges_data();
    void statusChanges();
    void statusOutsideRangeIsRefused_data();
    void statusOutsideRangeIsRefused();
};

// Each row lists steps replayed from a new MainLinkState, then the stage, whether the link is open
// (also whether a restart may be sent), whether it hears the instrument, and the chosen port
// expected at the end.
void TestMainLinkState::stages_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("hears"); // replies and frames are the instrument's
    QTest::addColumn<QString>("port");

    // identified reaches IdentityShown; locked adds status 1 and then 4, and the "status 4" row
    // shows that 4 is what moves the stage to Locked.
    const QStringList identified{"choose COM3", "up", "identity -> yes"};
    const QStringList locked = identified + QStringList{"status 1", "status 4"};

    QTest::newRow("a new page") << QStringList{} << Stage::NoPort << false << true << "";
    QTest::newRow("port chosen") << QStringList{"choose COM3"} << Stage::PortChosen << false << true
                                 << "COM3";
    QTest::newRow("connected") << QStringList{"choose COM3", "up"} << Stage::Connected << true
                               << true << "COM3";
    QTest::newRow("identity shown") << identified << Stage::IdentityShown << true << true << "COM3";
    QTest::newRow("status 4") << locked << Stage::Locked << true << true << "COM3";
    // Any status other than 4 after a lock, here 2, drops the stage back to IdentityShown without
    // losing the link or the port.
    QTest::newRow("the stream unlocked")
        << locked + QStringList{"status 2"} << Stage::IdentityShown << true << true << "COM3";
    // A restart is allowed on a locked link, and the status that follows (1 for restart, 3 for
    // re-track) returns to IdentityShown.
    QTest::newRow("restart") << locked + QStringList{"restart -> yes", "status 1"}
                             << Stage::IdentityShown << true << true << "COM3";
    QTest::newRow("re-track") << locked + QStringList{"restart -> yes", "status 3"}
                              << Stage::IdentityShown << true << true << "COM3";
    // A poll that ran before the identity block may report the lock first.
    QTest::newRow("status 4 before the identity")
        << QStringList{"choose COM3", "up", "status 4"} << Stage::Locked << true << true << "COM3";
    // A second identity accepted after a lock is allowed; the status 1 that follows returns to
    // IdentityShown as it would without it.
    QTest::newRow("the identity after a lock")
        << locked + QStringList{"identity -> yes", "status 1"} << Stage::IdentityShown << true
        << true << "COM3";

    // canRestart answers no until linkUp() has opened the link, even with a port chosen.
    QTest::newRow("no restart without a link") << QStringList{"choose COM3", "restart -> no"}
                                               << Stage::PortChosen << false << true << "COM3";
    // linkLost() answers yes only for the first loss of an open link, so the page reports it once;
    // afterwards the port stays chosen but the link is closed.
    QTest::newRow("link lost, told once")
        << locked + QStringList{"lost -> yes", "lost -> no", "restart -> no"} << Stage::PortChosen
        << false << true << "COM3";
    QTest::newRow("lost with no link")
        << QStringList{"lost -> no"} << Stage::NoPort << false << true << "";
    // A link-up without a chosen port still counts as an open link, so its loss is reported, and
    // the stage falls back to NoPort.
    QTest::newRow("a link-up with no port named, lost")
        << QStringList{"up", "lost -> yes"} << Stage::NoPort << false << true << "";
    // A failure of the chosen port answers yes and clears the choice, so the port button asks for
    // a port again.
    QTest::newRow("the chosen port fails")
        << QStringList{"choose COM3", "failed COM3 -> yes"} << Stage::NoPort << false << true << "";
    // A failure reported for a port that is no longer the chosen one answers no and leaves the
    // newer choice, COM4, in place.
    QTest::newRow("an earlier choice fails")
        << QStringList{"choose COM3", "choose COM4", "failed COM3 -> no"} << Stage::PortChosen
        << false << true << "COM4";
    // The transport closes the old port when it opens the new one; until then
    // the old link stands.
    QTest::newRow("another port chosen while connected")
        << QStringList{"choose COM3", "up", "choose COM4"} << Stage::Connected << true << true
        << "COM4";
    // Once the new port fails, the old link is gone too: the stage, the open flag and the port all
    // clear.
    QTest::newRow("another port chosen while connected fails")
        << QStringList{"choose COM3", "up", "choose COM4", "failed COM4 -> yes"} << Stage::NoPort
        << false << true << "";

    // Before the first link nothing can be left over.
    QTest::newRow("a status with no link moves no stage")
        << QStringList{"status 4"} << Stage::NoPort << false << true << "";
    // identify() answers yes here, yet with no link up the stage stays PortChosen.
    QTest::newRow("an identity with no link moves no stage")
        << QStringList{"choose COM3", "identity -> yes"} << Stage::PortChosen << false << true
        << "COM3";

    // The page shows status 0 with its reset.
    QTest::newRow("reset") << locked + QStringList{"reset", "status 0", "restart -> no"}
                           << Stage::NoPort << false << false << "";
    // After any reset hearsInstrument() is false, even when nothing was open; the following rows
    // show it stays false until the next linkUp().
    QTest::newRow("reset with nothing open")
        << QStringList{"reset"} << Stage::NoPort << false << false << "";
    // An identity arriving after a reset answers no, so the page does not show it.
    QTest::newRow("an identity after a reset is dropped")
        << identified + QStringList{"reset", "identity -> no"} << Stage::NoPort << false << false
        << "";
    // Choosing a port does not undo the reset's deafness; only a link-up does, so this identity is
    // still refused.
    QTest::newRow("a port chosen after a reset still drops")
        << QStringList{"reset", "choose COM3", "identity -> no"} << Stage::PortChosen << false
        << false << "COM3";
    // A loss after a reset answers no, so a reset of the operator's own raises no lost-link
    // report.
    QTest::newRow("a lost link after a reset is not told")
        << identified + QStringList{"reset", "lost -> no"} << Stage::NoPort << false << false << "";
    // choose and up after a reset bring hearing back, and the following identity is accepted on
    // COM4.
    QTest::newRow("the next link-up hears again")
        << locked + QStringList{"reset", "status 0", "choose COM4", "up", "identity -> yes"}
        << Stage::IdentityShown << true << true << "COM4";
}

// Replays the row's steps and then checks every observable at once; canRestart is compared with
// the same open column as isLinkOpen, so the two must agree in every row.
void TestMainLinkState::stages()
{
    QFETCH(QStringList, steps);
    QFETCH(Stage, stage);
    QFETCH(bool, open);
    QFETCH(bool, hears);
    QFETCH(QString, port);
    MainLinkState link;
    for (const QString& step : steps) {
        apply(link, step);
        // A failure inside apply() only left apply(); returning here keeps the remaining steps and
        // the final comparisons from piling more messages on the first failure.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(link.stage(), stage);
    QCOMPARE(link.isLinkOpen(), open);
    QCOMPARE(link.canRestart(), open);
    QCOMPARE(link.hearsInstrument(), hears);
    QCOMPARE(link.chosenPort(), port);
}

// The lines column holds what statusLogLine gives for each change; connectTime is the link's
// connect time after the last status, not the one passed in.
void TestMainLinkState::statusChanges_data()
{
    // The connect time is 1000 s; each status is shown at its time.
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QStringList>("lines");  // the event-log line of each, "" for none
    QTest::addColumn<qint64>("connectTime"); // afterwards
    // The first status after the connect at 1000 s is always a change, and without a lock its line
    // carries no ConnectTime.
    QTest::newRow("the first status")
        << QList<int>{1001} << QList<int>{1} << QStringList{"battery State:1"} << qint64(1000);
    // A status 0 on a new page is still returned as a change, but statusLogLine gives an empty
    // line for it.
    QTest::newRow("a status 0 on a new page")
        << QList<int>{1001} << QList<int>{0} << QStringList{""} << qint64(1000);
    // Every show() returns a change even for a repeat, and statusLogLine gives "" for the repeated
    // 2.
    QTest::newRow("repeats") << QList<int>{1001, 1002, 1003} << QList<int>{2, 2, 3}
                             << QStringList{"battery State:2", "", "battery State:3"}
                             << qint64(1000);
    // ConnectTime is the lock's time minus the connect time: 1042 - 1000 = 42; the held 4 at 1043
    // writes nothing.
    QTest::newRow("the lock, held")
        << QList<int>{1042, 1043} << QList<int>{4, 4}
        << QStringList{"battery State:4  ConnectTime:42", ""} << qint64(1000);
    // Losing the lock at 1050 moves the connect time to 1050, which is what the row checks
    // afterwards.
    QTest::newRow("the lock lost")
        << QList<int>{1042, 1050, 1051} << QList<int>{4, 2, 2}
        << QStringList{"battery State:4  ConnectTime:42", "battery State:2", ""} << qint64(1050);
    // The relock is counted from the loss: 1053 - 1050 = 3, even though the status in between was
    // 0.
    QTest::newRow("the relock counts from the loss")
        << QList<int>{1042, 1050, 1053} << QList<int>{4, 0, 4}
        << QStringList{"battery State:4  ConnectTime:42", "battery State:0",
                       "battery State:4  ConnectTime:3"}
        << qint64(1050);
}

void TestMainLinkState::statusChanges()
{
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, statuses);
    QFETCH(QStringList, lines);
    QFETCH(qint64, connectTime);
    // The constructor argument is the connect time all these rows count from.
    MainLinkState link(1000);
    QStringList logged;
    for (int i = 0; i < statuses.size(); ++i) {
        const std::optional<MainLinkState::StatusChange> change = link.show(statuses[i], times[i]);
        // QVERIFY on the optional requires that every status in the row is accepted; only
        // out-of-range values are refused, tested below.
        QVERIFY(change);
        QCOMPARE(change->status, statuses[i]);
        // locked() must be true exactly for status 4 and false for 0 to 3.
        QCOMPARE(change->locked(), statuses[i] == 4);
        logged << statusLogLine(*change);
    }
    QCOMPARE(logged, lines);
    QCOMPARE(link.lastStatus(), statuses.last());
    QCOMPARE(link.connectTime(), connectTime);
}

// The rows lie outside the 0 to 4 used by the other tests: below it, just above it, and a byte
// value.
void TestMainLinkState::statusOutsideRangeIsRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("negative") << -1;
    QTest::newRow("five") << 5;
    QTest::newRow("a byte") << 255;
}

// Refused, it is not the status shown: the next 4 is still a lock gained.
void TestMainLinkState::statusOutsideRangeIsRefused()
{
    QFETCH(int, status);
    MainLinkState link(1000);
    // Status 3 at 1001 is accepted first, so there is a shown status for the refused one to leave
    // untouched.
    QVERIFY(link.show(3, 1001));
    QVERIFY(!link.show(status, 1002));
    QCOMPARE(link.lastStatus(), 3);
    // Because the refused value never replaced 3, the 4 at 1010 is a lock gained, and its line
    // counts 1010 - 1000 = 10.
    const std::optional<MainLinkState::StatusChange> lock = link.show(4, 1010);
    QVERIFY(lock && lock->lockGained());
    QCOMPARE(statusLogLine(*lock), QString("battery State:4  ConnectTime:10"));
}

MAG_TEST_MAIN_CORE(TestMainLinkState)
#include "tst_mainlinkstate.moc"

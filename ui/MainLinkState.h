#pragma once
// Where the main page stands with the instrument's link, and the lock progress
// it showed last. The page asks it which changes to make and draws what it says
// (light, battery, the shared status values, the event log); it holds no widget.
// GUI thread only.

#include <QString>
#include <QtGlobal>

#include <optional>

class MainLinkState
{
public:
    // In the order a link-up goes through them. A link lost or refused goes back
    // to PortChosen or NoPort, a reset to NoPort; restart and re-track go back to
    // IdentityShown by the status they show.
    enum class Stage
    {
        NoPort,
        PortChosen,    // the port is named, its open requested
        Connected,     // the port is open
        IdentityShown, // the instrument's serial number is shown
        Locked         // an open link showing status 4: the stream runs
    };

    // What showing a status changed.
    struct StatusChange
    {
        int status = 0;
        int previous = 0;       // the status shown before
        qint64 lockedAfter = 0; // with a lock gained: seconds from the connect time
        bool changed() const { return status != previous; }
        bool locked() const;
        bool lockGained() const;
        bool lockLost() const;
    };

    explicit MainLinkState(qint64 connectTime = 0);

    Stage stage() const;
    bool isLinkOpen() const;
    // From a reset to the next link-up, replies and frames decoded before the reset
    // still arrive; they tell nothing of the instrument. Before the first link
    // nothing is left over to drop.
    bool hearsInstrument() const { return !m_afterReset; }
    int lastStatus() const { return m_lastStatus; }
    const QString& chosenPort() const { return m_port; }
    qint64 connectTime() const { return m_connectTime; }

    void choosePort(const QString& port);
    void linkUp();
    // The time the next lock is counted from.
    void setConnectTime(qint64 seconds);
    // Opening `port` failed. True when it was the port chosen last, which is then
    // no longer chosen; a later choice waits for its own answer.
    bool linkFailed(const QString& port);
    // True when a link was open: the operator is told once.
    bool linkLost();
    // The serial number arrived. False for one of the link before a reset; with no
    // link open it is shown but moves no stage.
    bool identify();
    // A status of 0 to 4 becomes the status shown; any other is refused.
    std::optional<StatusChange> show(int status, qint64 now);
    // Restart and re-track write to the instrument: only over an open link.
    bool canRestart() const { return isLinkOpen(); }
    // Back to NoPort, deaf to the old link until the next link-up; the status
    // shown goes back to 0 when the page shows it.
    void reset();

private:
    void closeLink();

    Stage m_stage = Stage::NoPort; // never Locked: that is the status shown
    QString m_port;
    bool m_afterReset = false;
    int m_lastStatus = 0;
    qint64 m_connectTime = 0;
};

// The event-log line of a status shown: one per change, the lock with the seconds
// it took from the connect time; empty when the status did not change.
QString statusLogLine(const MainLinkState::StatusChange& change);

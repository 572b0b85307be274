/*
 * Keeps the main page's link stage and the last status shown, and decides each transition without
 * touching widgets. Port choice, link-up, failure, loss and reset move the stored stage; stage()
 * reports Locked on top of it while a link is open and the last status is the locked one. show()
 * checks a status, pairs it with the one before and times a gained lock from the connect time.
 */
#include "ui/MainLinkState.h"

#include "app/LogTexts.h"
#include "device/Instrument.h"

namespace {
constexpr int StatusLocked = Instrument::WorkState::Locked;
}

bool MainLinkState::StatusChange::locked() const
{
    return status == StatusLocked;
}

bool MainLinkState::StatusChange::lockGained() const
{
    return status == StatusLocked && previous != StatusLocked;
}

bool MainLinkState::StatusChange::lockLost() const
{
    return previous == StatusLocked && status != StatusLocked;
}

MainLinkState::MainLinkState(qint64 connectTime) : m_connectTime(connectTime) {}

MainLinkState::Stage MainLinkState::stage() const
{
    // Locked is derived here, never stored.
    if (isLinkOpen() && m_lastStatus == StatusLocked)
        return Stage::Locked;
    return m_stage;
}

bool MainLinkState::isLinkOpen() const
{
    return m_stage == Stage::Connected || m_stage == Stage::IdentityShown;
}

void MainLinkState::choosePort(const QString& port)
{
    m_port = port;
    // Chosen while linked (the menu stays usable until the identity is shown),
    // the page keeps its stage until the new port's link-up or failure.
    if (m_stage == Stage::NoPort)
        m_stage = Stage::PortChosen;
}

void MainLinkState::linkUp()
{
    m_stage = Stage::Connected;
    m_afterReset = false;
}

void MainLinkState::setConnectTime(qint64 seconds)
{
    m_connectTime = seconds;
}

bool MainLinkState::linkFailed(const QString& port)
{
    // Compared before clearing, so a failed chosen port closes to NoPort.
    const bool chosen = port == m_port;
    if (chosen)
        m_port.clear();
    closeLink();
    return chosen;
}

bool MainLinkState::linkLost()
{
    if (!isLinkOpen())
        return false;
    closeLink();
    return true;
}

bool MainLinkState::identify()
{
    // Cleared only by linkUp(), so identities arriving between a reset and the next link-up are
    // refused.
    if (m_afterReset)
        return false;
    if (isLinkOpen())
        m_stage = Stage::IdentityShown;
    return true;
}

std::optional<MainLinkState::StatusChange> MainLinkState::show(int status, qint64 now)
{
    // A refused status leaves m_lastStatus unchanged.
    if (status < 0 || status > StatusLocked)
        return std::nullopt;
    StatusChange change;
    change.status = status;
    change.previous = m_lastStatus;
    // With connect time 100 and a lock gained at 130, lockedAfter is 30.
    if (change.lockGained())
        change.lockedAfter = now - m_connectTime;
    else if (change.lockLost())
        m_connectTime = now; // the next lock counts from the loss
    m_lastStatus = status;
    return change;
}

void MainLinkState::reset()
{
    m_port.clear();
    m_stage = Stage::NoPort;
    m_afterReset = true;
}

void MainLinkState::closeLink()
{
    // A still-chosen port keeps PortChosen, so its link can come up again without a new choice.
    m_stage = m_port.isEmpty() ? Stage::NoPort : Stage::PortChosen;
}

QString statusLogLine(const MainLinkState::StatusChange& change)
{
    if (!change.changed())
        return QString();
    QString line = LogBatteryState + QString::number(change.status);
    if (change.lockGained())
        line += QStringLiteral("  ConnectTime:") + QString::number(change.lockedAfter);
    return line;
}

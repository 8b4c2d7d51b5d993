/*
 * Polls fldigi over XML-RPC for received text and delivers it as lines. A timer drives poll(),
 * which lets the client check its overdue call and sends a new one when it is due and none is
 * under way. onReply() feeds an answer to the line assembler, or puts the next call off after a
 * failure. Call times count from start(), and stop() hands out the line still unfinished.
 */
#include "fldigisource.h"

namespace vostrel {

namespace {

// Checks for the next call this often.
constexpr int kTickMs = 100;

} // namespace

FldigiSource::FldigiSource(const QString &host, quint16 port, QObject *parent)
    : FldigiSource(host, port, Timing{}, systemSteadyClock(), parent)
{
}

// An IPv6 host gets brackets in the shown address, so that its own colons stay apart from the one
// before the port.
FldigiSource::FldigiSource(const QString &host, quint16 port, Timing timing, SteadyClock clock,
                           QObject *parent)
    : LineSource(parent)
    , m_address(host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                                : QStringLiteral("%1:%2").arg(host).arg(port))
    , m_timing(timing)
    , m_clock(std::move(clock))
    , m_client(host, port, timing.replyMs, m_clock)
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &FldigiSource::poll);
    connect(&m_client, &XmlRpcClient::finished, this, &FldigiSource::onReply);
}

FldigiSource::~FldigiSource()
{
    m_client.abort();
}

void FldigiSource::start()
{
    if (m_running)
        return;
    m_running = true;
    m_connected = false;
    m_startMs = m_clock();
    m_nextCallMs = 0;
    m_streamMs = 0;
    m_lastAnswerMs = -1;
    setState(QStringLiteral("fldigi %1: connecting").arg(m_address));
    m_timer.start();
    poll();
}

void FldigiSource::stop()
{
    if (!m_running)
        return;
    // Cleared before the abort, so that a reply arriving from here on is ignored by onReply().
    m_running = false;
    m_timer.stop();
    m_client.abort();
    m_connected = false;
    hand(m_assembler.flush());
    setState(QString());
}

void FldigiSource::poll()
{
    if (!m_running)
        return;
    m_client.poll();
    if (!m_running)
        return; // stopped by a listener to the state the overdue call set
    const qint64 now = m_clock() - m_startMs;
    if (now >= m_nextCallMs && !m_client.busy()) {
        m_callSentMs = now;
        m_client.call(QStringLiteral("rx.get_data"));
        // Counted from the sending, but only a tick can send: with a pollMs of 250, a call sent at
        // 0 is followed at about 300.
        m_nextCallMs = now + m_timing.pollMs;
    }
}

void FldigiSource::onReply(const XmlRpcReply &reply)
{
    if (!m_running)
        return;
    const qint64 now = m_clock() - m_startMs;
    if (reply.kind == XmlRpcReply::Kind::Value) {
        m_connected = true;
        setState(QStringLiteral("fldigi %1: connected").arg(m_address));
        const QByteArray text = QString(m_utf8.decode(reply.value)).toUtf8();
        const bool empty = reply.value.isEmpty();
        // Stream time moves on only by empty answers, so a slow reply that brings text does not
        // look like a pause in it. With calls sent at 0, 300 and 600 ms answered "A", "" and "B",
        // it stands at 0, 300 and 300.
        if (empty && m_lastAnswerMs >= 0)
            m_streamMs += m_callSentMs - m_lastAnswerMs;
        m_lastAnswerMs = m_callSentMs;
        const double stream = static_cast<double>(m_streamMs) / 1000.0;
        std::vector<std::string> lines = m_assembler.feed(
            std::string_view(text.constData(), static_cast<size_t>(text.size())), stream);
        // Polled after the feed with the same stream time, so that lines ended by a pause go out
        // with this reply.
        for (std::string &line : m_assembler.poll(stream))
            lines.push_back(std::move(line));
        hand(lines); // a reply's lines together, however many
        return;
    }
    m_connected = false;
    // Forgets the last answer, so the time without a connection is not added to the stream as
    // silence.
    m_lastAnswerMs = -1;
    const QString what = reply.kind == XmlRpcReply::Kind::NoReply ? QStringLiteral("not reachable")
                         : reply.kind == XmlRpcReply::Kind::Fault
                             ? QStringLiteral("fault reply")
                             : QStringLiteral("unreadable reply");
    setState(QStringLiteral("fldigi %1: %2 (%3), retrying every %4 s")
                 .arg(m_address, what, reply.message)
                 .arg(m_timing.retryMs / 1000.0));
    // Replaces the time poll() set at the sending; the wait counts from the failure.
    m_nextCallMs = now + m_timing.retryMs;
}

void FldigiSource::setState(const QString &state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void FldigiSource::hand(const std::vector<std::string> &lines)
{
    if (lines.empty())
        return;
    QStringList out;
    out.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string &line : lines)
        out << QString::fromStdString(line);
    // Lines come out as a poll's reply completes them: that poll times them.
    deliver(out, {utcNow(), std::nullopt, "fldigi", {}});
}

} // namespace vostrel

#pragma once

#include "lineassembler.h"
#include "linesource.h"
#include "steadyclock.h"
#include "xmlrpcclient.h"

#include <QStringDecoder>
#include <QTimer>

namespace vostrel {

// Takes the text fldigi receives, by polling its XML-RPC server for
// rx.get_data about twice a second, and cuts it into lines. While fldigi
// cannot be reached or answers oddly it says so in its state and tries again
// every few seconds, never blocking.
class FldigiSource : public LineSource
{
    Q_OBJECT

public:
    struct Timing
    {
        int pollMs = 500;   // between calls while fldigi answers
        int retryMs = 3000; // after a call that failed
        int replyMs = 3000; // for a call's whole reply
    };

    FldigiSource(const QString &host, quint16 port, QObject *parent = nullptr);
    // With its times and its clock given, as tests that step the time do.
    FldigiSource(const QString &host, quint16 port, Timing timing, SteadyClock clock,
                 QObject *parent = nullptr);
    ~FldigiSource() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    bool isConnected() const { return m_connected; }
    QString address() const { return m_address; }
    // A call is on its way.
    bool isCalling() const { return m_client.busy(); }
    // Makes the call that is due and gives up on one whose reply is overdue.
    // A timer calls it every 100 ms while the source runs.
    void poll();

private:
    void onReply(const XmlRpcReply &reply);
    void setState(const QString &state);
    void hand(const std::vector<std::string> &lines);

    const QString m_address;
    const Timing m_timing;
    const SteadyClock m_clock;
    XmlRpcClient m_client;
    QTimer m_timer;
    qint64 m_startMs = 0;
    LineAssembler m_assembler;
    QStringDecoder m_utf8{QStringDecoder::Utf8};
    qint64 m_nextCallMs = 0;
    // The line rules' clock. A reply holds what fldigi decoded since the call
    // before, at any moment in between; so only the time up to a call that
    // brought nothing surely had no text, and only that counts towards a pause:
    // a line is never cut where the poll's rhythm rather than the sender made
    // the gap. Time without contact counts neither: fldigi keeps what it
    // receives meanwhile.
    qint64 m_streamMs = 0;
    qint64 m_callSentMs = 0;    // when the open call was sent
    qint64 m_lastAnswerMs = -1; // when the last answered call was sent; -1 after no contact
    bool m_running = false;
    bool m_connected = false;
    QString m_state;
};

} // namespace vostrel

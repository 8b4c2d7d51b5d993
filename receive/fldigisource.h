#pragma once

#include "lineassembler.h"
#include "linesource.h"
#include "xmlrpcclient.h"

#include <QElapsedTimer>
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
    static constexpr int kPollMs = 500;
    static constexpr int kRetryMs = 3000;

    FldigiSource(const QString &host, quint16 port, QObject *parent = nullptr);
    ~FldigiSource() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    bool isConnected() const { return m_connected; }
    QString address() const { return m_address; }

private:
    void tick();
    void onReply(const XmlRpcReply &reply);
    void setState(const QString &state);
    void hand(const std::vector<std::string> &lines);

    const QString m_address;
    XmlRpcClient m_client;
    QTimer m_timer;
    QElapsedTimer m_clock;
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

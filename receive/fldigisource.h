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
    double streamSeconds(qint64 nowMs) const;

    const QString m_address;
    XmlRpcClient m_client;
    QTimer m_timer;
    QElapsedTimer m_clock;
    LineAssembler m_assembler;
    QStringDecoder m_utf8{QStringDecoder::Utf8};
    qint64 m_nextCallMs = 0;
    // fldigi keeps what it receives while it cannot be reached: time without
    // contact is no pause in its text, so the line rules do not see it.
    qint64 m_lostSinceMs = 0;
    qint64 m_lostTotalMs = 0;
    bool m_running = false;
    bool m_connected = false;
    QString m_state;
};

} // namespace vostrel

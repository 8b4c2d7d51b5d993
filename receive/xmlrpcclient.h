#pragma once

#include "steadyclock.h"
#include "xmlrpcreply.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;

namespace vostrel {

// Calls methods of an XML-RPC server over HTTP (POST to /RPC2), one call at a
// time and never blocking: every call ends in finished(), also when the server
// cannot be reached, drops the connection, sends more than kMaxReplyBytes or
// does not finish its reply in time.
class XmlRpcClient : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxReplyBytes = 1 << 20;

    // replyMs: the time for a whole reply, from the call to its last byte, on `clock`.
    XmlRpcClient(const QString &host, quint16 port, int replyMs, SteadyClock clock,
                 QObject *parent = nullptr);
    ~XmlRpcClient() override;

    // False (and nothing sent) while a call is still open.
    bool call(const QString &method);
    bool busy() const { return m_reply != nullptr; }
    // Ends the open call as unanswered once its time is up. The network layer's
    // own time out waits only for silence, which a server sending a byte now and
    // then never gives; so the owner calls this regularly.
    void poll();
    // Drops the open call, if any, without a finished().
    void abort();

signals:
    void finished(const vostrel::XmlRpcReply &reply);

private:
    void onReadyRead();
    void onFinished();
    void end(const XmlRpcReply &reply);

    QUrl m_url;
    const int m_replyMs;
    const SteadyClock m_clock;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    qint64 m_deadline = 0;
};

} // namespace vostrel

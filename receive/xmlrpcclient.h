#pragma once

#include "xmlrpcreply.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;

namespace vostrel {

// Calls methods of an XML-RPC server over HTTP (POST to /RPC2), one call at a
// time and never blocking: every call ends in finished(), also when the server
// cannot be reached, drops the connection or does not answer within the time out.
class XmlRpcClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 3000;
    static constexpr qint64 kMaxReplyBytes = 1 << 20;

    XmlRpcClient(const QString &host, quint16 port, QObject *parent = nullptr);
    ~XmlRpcClient() override;

    // False (and nothing sent) while a call is still open.
    bool call(const QString &method);
    bool busy() const { return m_reply != nullptr; }
    // Drops the open call, if any, without a finished().
    void abort();

signals:
    void finished(const vostrel::XmlRpcReply &reply);

private:
    void onFinished();

    QUrl m_url;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_tooLong = false;
};

} // namespace vostrel

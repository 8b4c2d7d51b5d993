#include "xmlrpcclient.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vostrel {

XmlRpcClient::XmlRpcClient(const QString &host, quint16 port, QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    // Host and port only ever fill their own parts of the address.
    m_url.setScheme(QStringLiteral("http"));
    m_url.setHost(host);
    m_url.setPort(port);
    m_url.setPath(QStringLiteral("/RPC2"));
    m_network->setProxy(QNetworkProxy::NoProxy); // fldigi listens on this machine or the LAN
}

XmlRpcClient::~XmlRpcClient()
{
    abort();
}

bool XmlRpcClient::call(const QString &method)
{
    if (m_reply)
        return false;
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml"));
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_tooLong = false;
    m_reply = m_network->post(request, xmlRpcRequest(method));
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > kMaxReplyBytes && m_reply) {
            m_tooLong = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &XmlRpcClient::onFinished);
    return true;
}

void XmlRpcClient::abort()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void XmlRpcClient::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    XmlRpcReply result;
    if (m_tooLong) {
        result = {XmlRpcReply::Kind::Malformed, {}, QStringLiteral("a reply longer than 1 MiB")};
    } else if (reply->error() == QNetworkReply::OperationCanceledError
               || reply->error() == QNetworkReply::TimeoutError) {
        result.message = QStringLiteral("no answer within %1 s").arg(kTimeoutMs / 1000);
    } else if (reply->error() != QNetworkReply::NoError
               && reply->error() < QNetworkReply::ContentAccessDenied) {
        result.message = reply->errorString(); // connection or protocol level
    } else if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        result = {XmlRpcReply::Kind::Malformed,
                  {},
                  QStringLiteral("HTTP status %1")
                      .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())};
    } else {
        result = parseXmlRpcReply(reply->read(kMaxReplyBytes));
    }
    emit finished(result);
}

} // namespace vostrel

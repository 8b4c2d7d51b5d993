#include "xmlrpcclient.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vostrel {

XmlRpcClient::XmlRpcClient(const QString &host, quint16 port, int replyMs, SteadyClock clock,
                           QObject *parent)
    : QObject(parent)
    , m_replyMs(replyMs)
    , m_clock(std::move(clock))
    , m_network(new QNetworkAccessManager(this))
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
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_body.clear();
    m_deadline = m_clock() + m_replyMs;
    m_reply = m_network->post(request, xmlRpcRequest(method));
    // Counted at every read: the progress signal comes at most every 100 ms,
    // long enough for a fast server to send tens of megabytes.
    connect(m_reply, &QNetworkReply::readyRead, this, &XmlRpcClient::onReadyRead);
    // A reply that says it is too long is refused before its body is read.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply
            && m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxReplyBytes)
            end({XmlRpcReply::Kind::Malformed, {}, QStringLiteral("a reply longer than 1 MiB")});
    });
    connect(m_reply, &QNetworkReply::finished, this, &XmlRpcClient::onFinished);
    return true;
}

void XmlRpcClient::poll()
{
    if (m_reply && m_clock() >= m_deadline)
        end({XmlRpcReply::Kind::NoReply,
             {},
             QStringLiteral("no answer within %1 s").arg(m_replyMs / 1000.0)});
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

void XmlRpcClient::end(const XmlRpcReply &reply)
{
    abort();
    m_body.clear();
    emit finished(reply);
}

void XmlRpcClient::onReadyRead()
{
    if (!m_reply)
        return;
    m_body += m_reply->read(kMaxReplyBytes + 1 - m_body.size());
    if (m_body.size() > kMaxReplyBytes)
        end({XmlRpcReply::Kind::Malformed, {}, QStringLiteral("a reply longer than 1 MiB")});
}

void XmlRpcClient::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    onReadyRead(); // what is left
    if (!m_reply)
        return; // too long
    XmlRpcReply result;
    if (reply->error() != QNetworkReply::NoError
        && reply->error() < QNetworkReply::ContentAccessDenied) {
        result.message = reply->errorString(); // connection or protocol level
    } else if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        result = {XmlRpcReply::Kind::Malformed,
                  {},
                  QStringLiteral("HTTP status %1")
                      .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())};
    } else {
        result = parseXmlRpcReply(m_body);
    }
    end(result);
}

} // namespace vostrel

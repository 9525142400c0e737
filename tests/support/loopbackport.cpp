/*
 * Port 0 lets the system pick a free loopback port; closing the probe leaves nothing listening
 * there.
 */
#include "support/loopbackport.h"

#include <QHostAddress>
#include <QTcpServer>

namespace TestSupport {

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}

#pragma once

#include <QtGlobal>

namespace TestSupport {

// A loopback port with nothing listening on it.
quint16 closedPort();

}

#pragma once

#include "settings/conversionrequest.h"

#include <QString>
#include <QUrl>

// Words for why a conversion failed or cannot start, for the line the command prints beside the
// outcome line: "host not found: example.invalid" rather than "http error: 1003".
namespace FailureCause {

// The failure recorded while loading (an HTTP status from 400, or 1000 plus a QNetworkReply error)
// and the address that failed with it.
QString forLoadFailure(int httpErrorCode, const QUrl& url);

// Paper and margins that cannot make a page, checked before anything is loaded: margins wider than
// the paper, paper smaller or larger than PDF readers accept. Empty when they are usable.
QString forPaper(const ConversionRequest& request);

}

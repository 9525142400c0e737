#pragma once

#include "settings/conversionsettings.h"

class QWebSettings;

// Gives a page's engine settings what EngineSettings asks for, in the order the engine needs: where an
// attribute is set twice the later value stays, so Java always ends enabled and plug-ins follow the
// settings. Every kind of conversion prepares its pages through this one function.
void applyEngineSettings(QWebSettings* target, const EngineSettings& web);

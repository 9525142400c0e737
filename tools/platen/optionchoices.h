#pragma once

#include "optiontable.h"

#include <QStringList>

// The values an option takes when they form a fixed set (the manual lists them, the shell completes
// them): its choices, the words of a value name such as "portrait|landscape", the load error
// policies, the image formats this Qt writes. Empty when the value is free.
QStringList valueChoices(const OptionEntry& entry);
